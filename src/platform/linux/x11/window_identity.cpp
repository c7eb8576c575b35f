#include "platform/linux/x11/window_identity.hpp"

#include <glib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_names.hpp"
#include "platform/executable.hpp"
#include "platform/linux/x11/window_properties.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace vistrel {
namespace {

std::optional<std::string> window_title(Display* d, Window w) {
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (auto t = utf8_property(d, w, net_wm_name, utf8)) return t;
    XTextProperty prop{};
    clear_x11_error();
    if (!XGetWMName(d, w, &prop) || last_x11_error() || !prop.value) return std::nullopt;
    std::optional<std::string> out;
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && n > 0 && list) out = list[0];
    if (list) XFreeStringList(list);
    XFree(prop.value);
    return out;
}

struct WindowClass {
    std::string instance, name;  // WM_CLASS: res_name, res_class
};

WindowClass window_class(Display* d, Window w) {
    WindowClass out;
    XClassHint hint{};
    clear_x11_error();
    if (XGetClassHint(d, w, &hint) && !last_x11_error()) {
        if (hint.res_name) out.instance = hint.res_name;
        if (hint.res_class) out.name = hint.res_class;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

// The pid of the client that made the window, as the X server knows it from the connection.
std::optional<pid_t> server_client_pid(Display* d, Window w) {
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(d, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    clear_x11_error();
    if (XResQueryClientIds(d, 1, &spec, &count, &ids) != Success || last_x11_error()) return std::nullopt;
    std::optional<pid_t> out;
    for (long i = 0; i < count && !out; ++i)
        if (pid_t pid = XResGetClientPid(&ids[i]); pid > 0) out = pid;
    XResClientIdsDestroy(count, ids);
    return out;
}

bool on_this_machine(Display* d, Window w) {
    PropertyBytes p;
    if (!read_property(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, p) || p.format != 8) return true;  // not told
    return std::string(reinterpret_cast<char*>(p.data), p.count) == g_get_host_name();
}

// Whether the server's numbers for client processes are ours: not when this process and the X
// server live in different pid namespaces. Asked once per display, with a resource of our own.
bool server_counts_our_pids(Display* d) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::string display = DisplayString(d);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(display); it != known.end()) return it->second;
    }
    Pixmap probe = XCreatePixmap(d, DefaultRootWindow(d), 1, 1, 1);
    bool ours = server_client_pid(d, probe) == getpid();
    XFreePixmap(d, probe);
    std::lock_guard lock(mutex);
    known[display] = ours;
    return ours;
}

// The window's process, by its number in our pid namespace. The window's own _NET_WM_PID is the
// number the client has in its namespace, which for a sandboxed (Flatpak) program is another
// process's number here; the server's view of the connection is taken instead, where it counts as
// we do.
std::optional<pid_t> window_pid(Display* d, Window w) {
    if (auto server = server_client_pid(d, w)) {
        if (server_counts_our_pids(d)) return server;
        return std::nullopt;
    }
    // A server without the X-Resource extension: the window's own word, for a local window.
    auto claimed = cardinals(d, w, XInternAtom(d, "_NET_WM_PID", False));
    if (!claimed || claimed->empty() || (*claimed)[0] <= 0 || !on_this_machine(d, w)) return std::nullopt;
    return static_cast<pid_t>((*claimed)[0]);
}

// The application's name (its desktop entry's, else its program's whole file name, else its
// class) and its other names: class, instance, desktop-file id, program file name.
void name_application(WindowEntry& e, const WindowClass& cls, std::optional<pid_t> pid) {
    const auto entry = desktop_entry_for(cls.name, cls.instance);
    const auto program = pid ? process_name(*pid) : std::nullopt;
    std::vector<std::string> names;
    if (entry) names.push_back(entry->name);
    if (program) names.push_back(*program);
    names.push_back(cls.name);
    names.push_back(cls.instance);
    if (entry) names.push_back(entry->id);
    for (const auto& name : names) {
        if (!e.owner) {
            gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
            if (*valid) e.owner = valid;
            g_free(valid);
            continue;
        }
        add_application_name(e, name);
    }
}

}  // namespace

WindowEntry identify_window(Display* d, Window w) {
    WindowEntry e;
    auto pid = window_pid(d, w);
    name_application(e, window_class(d, w), pid);
    e.title = window_title(d, w);
    e.own = is_own_window(w) || pid == getpid();
    return e;
}

}  // namespace vistrel
