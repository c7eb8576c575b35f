// The image viewer: the picture to show and its window.
#include <algorithm>

#include "commands/command_groups.hpp"
#include "commands/viewer.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"

namespace vistrel {

std::pair<double, double> viewer_window_size(double image_width, double image_height) {
    return {std::max(std::min(image_width + 128, 1800.0), 400.0),
            std::max(std::min(image_height + 128, 1200.0), 300.0)};
}

std::vector<CommandSpec> viewer_commands() {
    return {
        define_command<std::string, double, double>(
            "open_image_viewer", Mode::task, {"base64Image", "imgWidth", "imgHeight"},
            [](CallContext& c, std::string image, double width, double height) {
                c.state.viewer_image.set(std::move(image));
                Shell& shell = c.platform.shell;
                auto [w, h] = viewer_window_size(width, height);
                WindowSpec spec;
                spec.label = "image_viewer";
                spec.page = "image_viewer.html";
                spec.title = "Capture";
                spec.width = w;
                spec.height = h;
                spec.skip_taskbar = true;  // a passing view of a picture, like the overlay
                // Looked up and built in one turn of the main thread: two quick calls then find
                // one viewer instead of both building it.
                ShellError err;
                shell.run_on_main_and_wait([&] {
                    if (shell.window_exists(spec.label))
                        (void)shell.focus_window(spec.label);
                    else
                        err = shell.build_window(spec);
                });
                if (err) throw CommandError(*err);
            }),
        define_command<>("get_viewer_image", Mode::task, {},
                         [](CallContext& c) -> Json {
                             auto image = c.state.viewer_image.get();
                             return image ? Json(*image) : Json(nullptr);
                         }),
    };
}

}  // namespace vistrel
