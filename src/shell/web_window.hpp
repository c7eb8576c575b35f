#pragma once
// One window of the shell with its page, as the shell's files share it. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_picture.hpp"
#include "records/decode.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/stroke_layer.hpp"

namespace vistrel {

struct GtkShell::WebWindow {
    GtkShell* shell = nullptr;
    std::string label;
    std::string page;
    std::uint64_t serial = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::function<void()> on_destroyed;
    // The page of a window that draws a picture beneath it loads once that picture is on screen.
    bool page_requested = false;
    bool listening = false;  // the page's bridge waits for openings (it said so)
    std::optional<Json> opening;  // this opening, told to the page once it listens
    GtkWidget* backdrop_area = nullptr;  // beneath the page of a transparent window
    cairo_surface_t* backdrop = nullptr;
    std::shared_ptr<const ScreenPicture> held;  // the server's picture that `backdrop` draws from
    double draw_veil = 0;  // laid over `backdrop` at each draw (a held picture stays as taken)
    bool veiled = false;  // the backdrop is drawn under the page's veil
    std::unique_ptr<StrokeLayer> strokes;  // the window takes strokes itself (over its page)
    double origin_x = 0, origin_y = 0;  // where the window was placed, desktop points

    ~WebWindow() { drop_backdrop(); }
    void drop_backdrop() {
        if (backdrop) cairo_surface_destroy(backdrop);
        backdrop = nullptr;
        if (held) {
            // Our drawing from the pixmap is done before its owner, another connection, frees it.
            if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
            held.reset();
        }
        draw_veil = 0;
    }
};

}  // namespace vistrel
