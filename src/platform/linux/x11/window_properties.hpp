#pragma once
// Window properties as the X server keeps them, read on one of this process's own connections
// (x11_connection.hpp): a failed read is an absent property, never an ended process.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace vistrel {

struct PropertyBytes {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~PropertyBytes() {
        if (data) XFree(data);
    }
};

// Whether the window has the property with the type (AnyPropertyType: any), read into `out`.
bool read_property(Display* d, Window w, Atom property, Atom type, PropertyBytes& out);

// A list of windows (32-bit XA_WINDOW), empty when not there.
std::vector<Window> window_list_property(Display* d, Window w, Atom property);

// 32-bit XA_CARDINAL values.
std::optional<std::vector<long>> cardinals(Display* d, Window w, Atom property);

// 8-bit text, made valid UTF-8.
std::optional<std::string> utf8_property(Display* d, Window w, Atom property, Atom type);

// Whether the XA_ATOM list `property` holds the atom named `value`.
bool has_atom(Display* d, Window w, const char* property, const char* value);

}  // namespace vistrel
