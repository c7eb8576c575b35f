/*
 * Reads window properties into typed values. The typed readers all go through read_property, which
 * clears the recorded X error, makes the request and then judges status, error, type and data
 * together. The bytes stay owned by a local PropertyBytes that frees them on return, so the
 * readers hand back copies.
 */
#include "platform/linux/x11/window_properties.hpp"

#include <glib.h>
#include <X11/Xatom.h>

#include <algorithm>

#include "platform/linux/x11/x11_connection.hpp"

namespace vistrel {

bool read_property(Display* d, Window w, Atom property, Atom type, PropertyBytes& out) {
    unsigned long after = 0;
    clear_x11_error();
    // The length counts 32-bit units, so 1 << 20 asks for at most 4 MB. Xlib allocates a spare
    // byte even for an empty property, so success can come with a count of 0.
    int status = XGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &out.type, &out.format, &out.count, &after,
                                    &out.data);
    return status == Success && last_x11_error() == 0 && out.type != None && out.data;
}

std::vector<Window> window_list_property(Display* d, Window w, Atom property) {
    PropertyBytes p;
    std::vector<Window> out;
    if (read_property(d, w, property, XA_WINDOW, p) && p.format == 32) {
        // Xlib hands over format 32 items as longs, 8 bytes each on 64-bit Linux, so a cast to a
        // 32-bit type would misread them.
        auto* ids = reinterpret_cast<unsigned long*>(p.data);
        out.assign(ids, ids + p.count);
    }
    return out;
}

std::optional<std::vector<long>> cardinals(Display* d, Window w, Atom property) {
    PropertyBytes p;
    if (!read_property(d, w, property, XA_CARDINAL, p) || p.format != 32) return std::nullopt;
    auto* values = reinterpret_cast<long*>(p.data);
    return std::vector<long>(values, values + p.count);
}

std::optional<std::string> utf8_property(Display* d, Window w, Atom property, Atom type) {
    PropertyBytes p;
    if (!read_property(d, w, property, type, p) || p.format != 8) return std::nullopt;
    std::string text(reinterpret_cast<char*>(p.data), p.count);
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

bool has_atom(Display* d, Window w, const char* property, const char* value) {
    PropertyBytes p;
    if (!read_property(d, w, XInternAtom(d, property, False), XA_ATOM, p) || p.format != 32) return false;
    Atom wanted = XInternAtom(d, value, False);
    auto* atoms = reinterpret_cast<Atom*>(p.data);
    return std::find(atoms, atoms + p.count, wanted) != atoms + p.count;
}

}  // namespace vistrel
