/*
 * Installs one process-wide X error handler that records the error code for displays listed in
 * g_connections and passes errors of other displays to the handler found before it.
 */
#include "platform/linux/x11/x11_connection.hpp"

#include <mutex>
#include <set>

namespace vistrel {
namespace {

std::mutex g_connections_mutex;
std::set<Display*> g_connections;
XErrorHandler g_previous_handler = nullptr;
// Xlib calls the handler on the thread that reads the error, so the same thread must XSync before
// it asks last_x11_error().
thread_local int t_last_error = 0;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_connections_mutex);
        if (g_connections.count(display)) {
            t_last_error = event->error_code;
            return 0;
        }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

}  // namespace

Display* open_own_connection(const std::string& name) {
    static std::once_flag once;
    // A second installation would save on_x_error as its own previous handler, and a foreign error
    // would then recurse without end.
    std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display) {
        std::lock_guard lock(g_connections_mutex);
        g_connections.insert(display);
    }
    return display;
}

void close_own_connection(Display* display) {
    XCloseDisplay(display);
    std::lock_guard lock(g_connections_mutex);
    g_connections.erase(display);
}

void clear_x11_error() { t_last_error = 0; }

int last_x11_error() { return t_last_error; }

}  // namespace vistrel
