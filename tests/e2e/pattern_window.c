/* A window showing a known test pattern: four quadrants, red top-left, green top-right, blue
 * bottom-left, white bottom-right. Usage: pattern_window X Y WIDTH HEIGHT TITLE [CLASS [INSTANCE]]
 * CLASS and INSTANCE go to WM_CLASS (the instance defaults to the class); without them it has none. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    int s = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, s), x, y, w, h, 0, 0, 0);
    XSizeHints hints = {0};
    hints.flags = USPosition | USSize | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.width = hints.min_width = hints.max_width = w;
    hints.height = hints.min_height = hints.max_height = h;
    XSetWMNormalHints(d, win, &hints);
    XStoreName(d, win, argv[5]);
    if (argc > 6) {
        XClassHint hint = {argc > 7 ? argv[7] : argv[6], argv[6]};
        XSetClassHint(d, win, &hint);
    }
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, (unsigned char*)argv[5],
                    (int)strlen(argv[5]));
    long pid = getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)&pid, 1);
    /* No frame: the pattern's corner is the window's corner. */
    struct {
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } motif = {2, 0, 0, 0, 0};
    Atom mh = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, win, mh, mh, 32, PropModeReplace, (unsigned char*)&motif, 5);
    XSelectInput(d, win, ExposureMask | StructureNotifyMask);
    XMapWindow(d, win);
    GC gc = XCreateGC(d, win, 0, NULL);
    unsigned long colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            for (int q = 0; q < 4; ++q) {
                XSetForeground(d, gc, colours[q]);
                XFillRectangle(d, win, gc, (q % 2) * (w / 2), (q / 2) * (h / 2), w / 2, h / 2);
            }
            XFlush(d);
            printf("drawn\n");
            fflush(stdout);
        }
    }
}
