// The picture a window draws beneath its transparent page, and the drawing memory given back once
// no window is left.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/pixel_buffers.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

namespace {

// How long the program waits in the tray with no window before it gives back its drawing memory:
// a burst of openings keeps it, an idle tray does not.
constexpr guint kDrawingMemoryKeepSeconds = 5;

// The picture as a cairo surface whose device scale maps its pixels onto `width` logical pixels,
// under a black veil of opacity `veil` (0: none).
cairo_surface_t* backdrop_surface(const RgbaImage& image, double width, double veil) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(image.width));
    if (stride <= 0) return nullptr;
    // The surface's pixels in a buffer of huge pages (see pixel_buffers.hpp), freed with the surface.
    auto* buffer = new std::vector<std::uint8_t>(take_pixel_buffer(std::size_t(stride) * image.height));
    unsigned char* rows = buffer->data();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        rows, CAIRO_FORMAT_RGB24, static_cast<int>(image.width), static_cast<int>(image.height), stride);
    static cairo_user_data_key_t buffer_key;
    auto free_buffer = [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); };
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &buffer_key, buffer, free_buffer) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete buffer;
        return nullptr;
    }
    // Each channel as it shows under the veil, rounded as 8-bit alpha blending rounds it.
    const auto keep = static_cast<std::uint32_t>(255 - std::lround(std::clamp(veil, 0.0, 1.0) * 255));
    std::array<std::uint32_t, 256> shade{};
    for (std::uint32_t v = 0; v < 256; ++v) shade[v] = (v * keep + 127) / 255;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.pixels.data() + std::size_t(y) * image.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(rows + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < image.width; ++x, src += 4)
            dst[x] = (shade[src[0]] << 16) | (shade[src[1]] << 8) | shade[src[2]];
    }
    cairo_surface_mark_dirty(surface);
    double scale = width > 0 ? image.width / width : 1.0;
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

}  // namespace

void GtkShell::set_backdrop(WebWindow& w, const WindowSpec& spec) {
    w.drop_backdrop();
    const double veil = std::clamp(spec.backdrop_veil, 0.0, 1.0);
    if (spec.backdrop && w.backdrop_area) {
        if ((w.backdrop = desktop_->server_backdrop(w.window, *spec.backdrop, spec.width))) {
            w.held = spec.backdrop;
            w.draw_veil = veil;
        } else if (const auto& pixels = spec.backdrop->pixels()) {
            w.backdrop = backdrop_surface(**pixels.value, spec.width, veil);
        }
    }
    w.veiled = w.backdrop && spec.backdrop_veil > 0;
    if (w.backdrop_area) gtk_widget_queue_draw(w.backdrop_area);
}

gboolean GtkShell::on_draw_backdrop(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (!w->backdrop) return FALSE;
    cairo_set_source_surface(cr, w->backdrop, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    if (w->draw_veil > 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, w->draw_veil);
        cairo_paint(cr);
    }
    if (!w->page_requested) w->shell->load_page_soon(*w, 0);  // once this frame is out
    return FALSE;
}

void GtkShell::release_drawing_memory_soon() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = g_timeout_add_seconds(kDrawingMemoryKeepSeconds, on_release_due, this);
}

gboolean GtkShell::on_release_due(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->release_timer_ = 0;
    if (shell->windows_.empty()) shell->desktop_->release_drawing_memory();
    return G_SOURCE_REMOVE;
}

}  // namespace vistrel
