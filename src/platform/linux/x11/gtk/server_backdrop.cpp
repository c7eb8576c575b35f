#include "platform/linux/x11/gtk/server_backdrop.hpp"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

namespace vistrel {

cairo_surface_t* server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!picture.server_pixmap() || !GDK_IS_X11_DISPLAY(display) || width <= 0) return nullptr;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const int screen = DefaultScreen(x);
    cairo_surface_t* surface =
        cairo_xlib_surface_create(x, static_cast<Drawable>(picture.server_pixmap()), DefaultVisual(x, screen),
                                  static_cast<int>(picture.width()), static_cast<int>(picture.height()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const double scale = picture.width() / width;
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

// Cairo sends large images to the X server through a shared-memory pool (64 MB mapped for one
// full-screen page, 512 MB at 3840x2160) and gives the pool back only when a later upload finds it
// empty. A small surface taken from the pool and dropped again lets cairo see it empty and free it.
void release_x_upload_pool() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_display_sync(display);  // cairo learns that the server is done with every earlier upload
    const int screen = DefaultScreen(x);
    cairo_surface_t* root = cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1);
    cairo_surface_t* probe = cairo_surface_create_similar_image(root, CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_surface_destroy(probe);
    cairo_surface_destroy(root);
}

}  // namespace vistrel
