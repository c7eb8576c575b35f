#pragma once
// X11: pictures that the X server keeps, drawn straight from there, and the drawing memory that
// cairo keeps for uploads to the server. Main thread only.
#include <gtk/gtk.h>

#include "platform/screen_picture.hpp"

namespace vistrel {

// A picture that the X server keeps in a pixmap, drawn straight from there: no picture of tens of
// megabytes goes from this program to the server at each opening. Null where that cannot be.
cairo_surface_t* server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width);

// Cairo sends large images to the X server through a shared-memory pool and keeps it; this gives
// it back (see the .cpp).
void release_x_upload_pool();

}  // namespace vistrel
