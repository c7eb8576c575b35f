// Preloaded into the application by the end-to-end tests to stand for a denied screen-capture
// permission: while the file named by E2E_CAPTURE_GATE exists, every request for the root window's
// pixels fails as a refusing X server's would. Other images (the toolkit's own) are untouched.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

static int screen_denied(Display* display, Drawable drawable) {
    const char* gate = getenv("E2E_CAPTURE_GATE");
    if (!gate || !*gate || access(gate, F_OK) != 0) return 0;
    for (int i = 0; i < ScreenCount(display); ++i)
        if (drawable == RootWindow(display, i)) return 1;
    return 0;
}

XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned w, unsigned h, unsigned long planes,
                  int format) {
    static XImage* (*real)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    if (!real) real = dlsym(RTLD_NEXT, "XGetImage");
    if (screen_denied(display, d)) return NULL;
    return real(display, d, x, y, w, h, planes, format);
}

Bool XShmGetImage(Display* display, Drawable d, XImage* image, int x, int y, unsigned long planes) {
    static Bool (*real)(Display*, Drawable, XImage*, int, int, unsigned long);
    if (!real) real = dlsym(RTLD_NEXT, "XShmGetImage");
    if (screen_denied(display, d)) return False;
    return real(display, d, image, x, y, planes);
}
