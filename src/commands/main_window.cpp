// The main window and the view another page sends the user to in it.
#include "commands/main_window.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "util/log.hpp"

namespace vistrel {

namespace {

constexpr std::string_view kMain = "main";
// The views of the main page another window may open.
constexpr std::array<std::string_view, 1> kRequestableViews{"keys"};

}  // namespace

// The main window lives only while it is shown: closing it ends it with its page and the page's
// web process, so the tray keeps none of it in memory; showing it builds it anew, and its page then
// reads the current history, statistics and settings from the stores.
void show_main_window(Shell& shell) {
    if (shell.window_exists(kMain)) {
        (void)shell.show_window(kMain);
        (void)shell.focus_window(kMain);
        return;
    }
    WindowSpec main;
    main.label = std::string(kMain);
    main.page = "index.html";
    main.title = "Vistrel";
    main.width = 400;
    main.height = 590;
    if (auto err = shell.build_window(main)) log_line("Failed to open the main window: " + *err);
}

std::vector<CommandSpec> main_window_commands() {
    return {
        // Shows the main window at `view`: a page already loaded hears "main-view-requested", a
        // page that loads takes the view when it starts; either way through `take_main_view`.
        define_command<std::string>("open_main_window", Mode::task, {"view"},
                                    [](CallContext& c, std::string view) {
                                        if (std::find(kRequestableViews.begin(), kRequestableViews.end(), view) ==
                                            kRequestableViews.end())
                                            throw CommandError("Unknown view of the main window: " + view);
                                        c.state.requested_main_view.set(view);
                                        Shell& shell = c.platform.shell;
                                        const bool loaded = shell.window_exists(kMain);
                                        show_main_window(shell);
                                        if (loaded) shell.emit("main-view-requested", nullptr);
                                    }),
        define_command<>("take_main_view", Mode::main, {},
                         [](CallContext& c) -> Json {
                             auto view = c.state.requested_main_view.update(
                                 [](std::optional<std::string>& slot) { return std::exchange(slot, std::nullopt); });
                             return view ? Json(*view) : Json(nullptr);
                         }),
    };
}

}  // namespace vistrel
