// The image viewer: the picture to show and its window.
#include <glib.h>

#include <algorithm>
#include <memory>

#include "commands/command_groups.hpp"
#include "commands/viewer.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "util/files.hpp"

namespace vistrel {

std::pair<double, double> viewer_window_size(double image_width, double image_height) {
    return {std::max(std::min(image_width + 128, 1800.0), 400.0),
            std::max(std::min(image_height + 128, 1200.0), 300.0)};
}

std::pair<double, double> centred_on(double centre_x, double centre_y, double width, double height) {
    return {std::max(0.0, centre_x - width / 2), std::max(0.0, centre_y - height / 2)};
}

namespace {

// The viewer's picture written as a PNG file at `path`.
void save_viewer_image(CallContext& c, const std::string& path) {
    auto image = c.state.viewer_image.get();
    if (!image || image->empty()) throw CommandError("Failed to save the picture: no picture is shown");
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(image->c_str(), &length), g_free);
    std::string_view png(reinterpret_cast<const char*>(bytes.get()), length);
    // A picture the user saves is theirs to open anywhere: the usual permissions, less the umask.
    throw_if_failed(write_file_atomic(path, png, FileAccess::readable_by_others), "Failed to save the picture: ");
}

}  // namespace

std::vector<CommandSpec> viewer_commands() {
    return {
        // Opens centred on (centerX, centerY) when the page gives the middle of its window.
        define_command<std::string, double, double, std::optional<double>, std::optional<double>>(
            "open_image_viewer", Mode::task, {"base64Image", "imgWidth", "imgHeight", "centerX", "centerY"},
            [](CallContext& c, std::string image, double width, double height, std::optional<double> centre_x,
               std::optional<double> centre_y) {
                c.state.viewer_image.set(std::move(image));
                Shell& shell = c.platform.shell;
                auto [w, h] = viewer_window_size(width, height);
                WindowSpec spec;
                spec.label = "image_viewer";
                spec.page = "image_viewer.html";
                spec.title = "Capture";
                spec.width = w;
                spec.height = h;
                if (centre_x && centre_y) {
                    std::tie(spec.x, spec.y) = centred_on(*centre_x, *centre_y, w, h);
                    spec.positioned = true;
                }
                spec.skip_taskbar = true;  // a passing view of a picture, like the overlay
                spec.closes_on_escape = true;
                // Looked up and built in one turn of the main thread: two quick calls then find
                // one viewer instead of both building it.
                // An open viewer keeps its page: it is told to show the new picture.
                ShellError err;
                bool reused = false;
                shell.run_on_main_and_wait([&] {
                    reused = shell.window_exists(spec.label);
                    if (reused)
                        (void)shell.focus_window(spec.label);
                    else
                        err = shell.build_window(spec);
                });
                if (err) throw CommandError(*err);
                if (reused) shell.emit("viewer-image-changed", nullptr);
            }),
        define_command<>("get_viewer_image", Mode::task, {},
                         [](CallContext& c) -> Json {
                             auto image = c.state.viewer_image.get();
                             return image ? Json(*image) : Json(nullptr);
                         }),
        define_command<std::string>("save_viewer_image", Mode::task, {"path"}, save_viewer_image),
    };
}

}  // namespace vistrel
