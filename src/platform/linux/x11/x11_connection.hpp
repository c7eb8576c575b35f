#pragma once
// This process's own connections to the X server. X errors on them are recorded per thread instead
// of ending the process; errors of other connections (GDK's) go to the handler that was there before.
#include <X11/Xlib.h>

#include <string>

namespace vistrel {

// Opens a connection whose errors are recorded (nullptr when the server cannot be reached);
// `name` empty: the DISPLAY environment variable.
Display* open_own_connection(const std::string& name);
void close_own_connection(Display* display);

// The last X error on this thread's own connections since clear_x11_error() (0: none).
void clear_x11_error();
int last_x11_error();

// One own connection for the length of a call.
class X11Connection {
public:
    explicit X11Connection(const std::string& name) : display_(open_own_connection(name)) {}
    ~X11Connection() {
        if (display_) close_own_connection(display_);
    }
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

private:
    Display* display_ = nullptr;
};

}  // namespace vistrel
