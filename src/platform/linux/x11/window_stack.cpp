/*
 * Turns the X server's windows into entries with identity and frame bounds, for the whole stack or
 * for the one window in use. Both paths take candidates from the window manager's root properties
 * and fall back to walking the window tree, then pass them through entry_for, which drops desktop,
 * hidden and unviewable windows. Windows can vanish between two requests, so a failed query mostly
 * means skipping that window rather than failing the call.
 */
#include "platform/linux/x11/window_stack.hpp"

#include "platform/linux/x11/window_identity.hpp"
#include "platform/linux/x11/window_properties.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace vistrel {
namespace {

// Bounds of the window with its frame, in points; nothing when the window is gone or not shown.
std::optional<Bounds> frame_bounds(Display* d, Window root, Window w, double scale) {
    XWindowAttributes attrs{};
    clear_x11_error();
    if (!XGetWindowAttributes(d, w, &attrs) || last_x11_error()) return std::nullopt;
    // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
    // is left out too.
    if (attrs.map_state != IsViewable) return std::nullopt;
    int rx = 0, ry = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the client's origin is translated to root coordinates.
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child) || last_x11_error()) return std::nullopt;
    double left = 0, right = 0, top = 0, bottom = 0;
    if (auto e = cardinals(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False)); e && e->size() == 4) {
        // The property's order is left, right, top, bottom. With scale 2, a client at (100, 80) of
        // 800x600 and extents 4, 4, 40, 4 gives x 48, y 20, width 404, height 322.
        left = (*e)[0], right = (*e)[1], top = (*e)[2], bottom = (*e)[3];
    }
    return Bounds{(rx - left) / scale, (ry - top) / scale, (attrs.width + left + right) / scale,
                  (attrs.height + top + bottom) / scale};
}

std::optional<WindowEntry> entry_for(Display* d, Window root, Window w, double scale) {
    if (has_atom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;
    if (has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN")) return std::nullopt;
    auto bounds = frame_bounds(d, root, w, scale);
    if (!bounds) return std::nullopt;
    WindowEntry e = identify_window(d, w);
    e.bounds = bounds;
    return e;
}

// The client window (the one with WM_STATE) at or below `w`, depth first.
Window find_client(Display* d, Window w, Atom wm_state, int depth = 0) {
    PropertyBytes p;
    if (read_property(d, w, wm_state, AnyPropertyType, p)) return w;
    // The starting window has depth 0, so windows down to depth 4 are still tested for WM_STATE,
    // but nothing below them.
    if (depth > 3) return 0;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    clear_x11_error();
    if (!XQueryTree(d, w, &root_return, &parent, &children, &n) || last_x11_error()) return 0;
    Window found = 0;
    // XQueryTree lists children bottom to top, so counting down tries the topmost first. The test
    // before the decrement ends the unsigned loop at 0.
    for (unsigned i = n; i-- > 0 && !found;) found = find_client(d, children[i], wm_state, depth + 1);
    if (children) XFree(children);
    return found;
}

// Client windows from the backmost to the frontmost: the window manager's stacking list, or, with
// no EWMH window manager, the server's own stacking order of top-level windows.
std::optional<std::vector<Window>> clients_back_to_front(Display* d, Window root) {
    auto stacked = window_list_property(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False));
    // An absent list and an empty one look the same here, and both lead to the tree.
    if (!stacked.empty()) return stacked;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root_return, &parent, &children, &n)) return std::nullopt;
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    std::vector<Window> out;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes attrs{};
        clear_x11_error();
        if (!XGetWindowAttributes(d, children[i], &attrs) || last_x11_error()) continue;
        if (attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
        Window client = find_client(d, children[i], wm_state);
        // A top-level window with no WM_STATE in its subtree, such as a menu that bypasses the
        // window manager, stands for itself.
        out.push_back(client ? client : children[i]);
    }
    if (children) XFree(children);
    return out;
}

}  // namespace

std::optional<std::vector<WindowEntry>> stacked_windows_front_to_back(Display* d, double scale) {
    const Window root = DefaultRootWindow(d);
    auto clients = clients_back_to_front(d, root);
    if (!clients) return std::nullopt;
    std::vector<WindowEntry> out;
    for (auto it = clients->rbegin(); it != clients->rend(); ++it)
        if (auto e = entry_for(d, root, *it, scale)) out.push_back(std::move(*e));
    return out;
}

std::optional<WindowEntry> attended_window(Display* d, double scale) {
    const Window root = DefaultRootWindow(d);
    Window active = 0;
    auto listed = window_list_property(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
    if (!listed.empty()) {
        // A listed value of 0 means that no window is active; the function then returns nothing
        // and does not try the keyboard focus.
        active = listed[0];
    } else {
        // No EWMH window manager: the top-level client that holds the keyboard focus.
        int revert = 0;
        Window focus = 0;
        XGetInputFocus(d, &focus, &revert);
        Window w = focus;
        // Focus may sit on a window deep inside the client, so this climbs until the parent is the
        // root, leaving `w` at the top-level window. 0 and PointerRoot are special focus values,
        // not windows to query.
        while (w && w != root && w != PointerRoot) {
            Window root_return = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (parent == root) break;
            w = parent;
        }
        if (w && w != root && w != PointerRoot) active = find_client(d, w, XInternAtom(d, "WM_STATE", False));
        if (!active) active = (w == root || w == PointerRoot) ? 0 : w;
    }
    auto large_enough = [](const WindowEntry& e) {
        // Measured in points after scaling: at scale 2 a window needs 100 device pixels each way,
        // frame included.
        return e.bounds && e.bounds->width >= 50 && e.bounds->height >= 50;
    };
    if (!active) return std::nullopt;
    // A small active window, say a 300x40 bar, fails here and the search moves on to its
    // application's other windows.
    if (auto e = entry_for(d, root, active, scale); e && large_enough(*e)) return e;
    // The active application's first large window, front to back.
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    auto pid = cardinals(d, active, pid_atom);
    if (!pid || pid->empty()) return std::nullopt;
    auto clients = clients_back_to_front(d, root);
    if (!clients) return std::nullopt;
    for (auto it = clients->rbegin(); it != clients->rend(); ++it) {
        auto other = cardinals(d, *it, pid_atom);
        // Windows belong together when their _NET_WM_PID values are equal; one without the
        // property is skipped.
        if (!other || other->empty() || (*other)[0] != (*pid)[0]) continue;
        if (auto e = entry_for(d, root, *it, scale); e && large_enough(*e)) return e;
    }
    return std::nullopt;
}

}  // namespace vistrel
