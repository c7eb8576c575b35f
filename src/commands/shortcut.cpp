// The global shortcut's commands and its registration at start.
#include "commands/shortcut.hpp"

#include <cstdio>

#include "commands/command_groups.hpp"
#include "platform/key_combo.hpp"
#include "platform/platform.hpp"
#include "state/data_dir.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/log.hpp"

namespace vistrel {
namespace {

// Registers the default in place of `shortcut` (read as `failed`, when it could be read), which
// cannot be used, and keeps the notice for the main window. `problem` says what went wrong,
// `reason` why. When the default cannot be registered either, no shortcut works: the main window
// then offers the command line to bind instead (get_shortcut_status).
void fall_back_to_default(AppState& state, Shell& shell, const std::string& shortcut,
                          const std::optional<KeyCombo>& failed, const std::string& problem,
                          const std::string& reason) {
    auto fallback = parse_shortcut(kDefaultShortcut);
    bool replaced = fallback && fallback.value != failed && !shell.register_shortcut(*fallback.value);
    log_line("[Vistrel] the shortcut \"" + shortcut + "\" " + problem + " (" + reason + "); " +
             (replaced ? std::string("using ") + kDefaultShortcut + " instead" : "no global shortcut is registered"));
    if (replaced)
        state.shortcut_notice.set(ShortcutNotice{shortcut, reason, kDefaultShortcut});
    else
        state.shortcut_notice.set(std::nullopt);
}

Json notice_json(const ShortcutNotice& n) {
    return Json{{"shortcut", n.shortcut}, {"reason", n.reason}, {"in_effect", n.in_effect}};
}

}  // namespace

void register_stored_shortcut(AppState& state, Shell& shell) {
    std::string text = read_trimmed_file(data_dir_path() / "shortcut").value_or("");
    if (text.empty()) text = kDefaultShortcut;
    auto combo = parse_shortcut(text);
    if (!combo) return fall_back_to_default(state, shell, text, std::nullopt, "cannot be read", combo.error);
    if (auto err = shell.register_shortcut(*combo.value))
        return fall_back_to_default(state, shell, text, combo.value, "cannot be registered", *err);
    state.shortcut_notice.set(std::nullopt);
}

std::vector<CommandSpec> shortcut_commands() {
    return {
        define_command<std::string>("register_shortcut", Mode::task, {"shortcut"},
                                    [](CallContext& c, std::string shortcut) {
                                        std::string text = trim(shortcut);
                                        auto combo = parse_shortcut(text);
                                        if (!combo) throw CommandError("Invalid shortcut: " + combo.error);
                                        Shell& shell = c.platform.shell;
                                        if (auto err = shell.unregister_shortcuts())
                                            throw CommandError("Failed to unregister shortcuts: " + *err);
                                        if (auto err = shell.register_shortcut(*combo.value)) {
                                            // Never left without a trigger: the default takes over, and the page is told.
                                            fall_back_to_default(c.state, shell, text, combo.value,
                                                                 "cannot be registered", *err);
                                            throw CommandError("Failed to register shortcut: " + *err);
                                        }
                                        c.state.shortcut_notice.set(std::nullopt);
                                    }),
        // The shortcut that could not be registered and what works in its place, or null.
        define_command<>("get_shortcut_notice", Mode::task, {},
                         [](CallContext& c) -> Json {
                             auto notice = c.state.shortcut_notice.get();
                             return notice ? notice_json(*notice) : Json(nullptr);
                         }),
    };
}

}  // namespace vistrel
