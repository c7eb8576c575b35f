/*
 * Answers the desktop's questions about displays, windows, the pointer and screen pictures on
 * Wayland, where no single protocol covers them all. Window and focus queries try sway's and
 * Hyprland's sockets first, then what KWin or GNOME Shell reports; active_window() goes on to the
 * wlr toplevel list and the accessibility bus. Pictures come from wlr-screencopy or else the
 * screenshot portal, and are cut to the requested area. Methods that need Wayland objects open a
 * short-lived Connection of their own, so pointers into its outputs must not outlive the call.
 */
#include "platform/linux/wayland/wayland_desktop.hpp"

#include <gio/gio.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/app_names.hpp"
#include "platform/executable.hpp"
#include "platform/linux/atspi_focus.hpp"
#include "platform/linux/wayland/compositor_ipc.hpp"
#include "platform/linux/wayland/gnome_windows.hpp"
#include "platform/linux/wayland/kwin_windows.hpp"
#include "platform/linux/wayland/outputs.hpp"
#include "platform/linux/wayland/pointer_catcher.hpp"
#include "platform/linux/wayland/portal_screenshot.hpp"
#include "platform/linux/wayland/screencopy.hpp"
#include "platform/linux/wayland/window_report.hpp"
#include "platform/pixel_buffers.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "wlr-screencopy-unstable-v1-client.h"

namespace vistrel {
namespace {

// How long the pointer probe waits for the compositor to say where the pointer is.
constexpr int kPointerProbeMs = 250;

constexpr const char* kNoWindowList = "this compositor tells no application which windows are on screen";

// ---- one connection with the globals this back end uses ----

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Empty until the compositor sends the matching event, so a missing title stays distinct from
    // an empty one.
    std::optional<std::string> title, app_id;
    bool activated = false;
};

// Connects to the compositor, binds the globals used here and releases them again on destruction.
// After construction ok() tells whether the connection was made; shm() and screencopy() may still
// be null when the compositor does not offer them. It cannot be copied, because the listeners hold
// its address and the destructor releases what it owns.
class Connection {
public:
    Connection() {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            error_ = "cannot connect to the Wayland compositor";
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The first round trip delivers the globals, so that on_global() has bound the outputs
        // before describe() runs. The second waits for the answers to what describe() asked.
        // Reading outputs() is meaningful only after both.
        wl_display_roundtrip(display_);
        outputs_.describe();
        wl_display_roundtrip(display_);
    }
    ~Connection() {
        // Without a display nothing else was created. Otherwise the proxies are released first and
        // the display last, since destroying a proxy needs the live connection.
        if (!display_) return;
        for (auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        if (toplevel_manager_) zwlr_foreign_toplevel_manager_v1_destroy(toplevel_manager_);
        outputs_.release();
        if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
        if (shm_) wl_shm_destroy(shm_);
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    wl_display* display() const { return display_; }
    wl_shm* shm() const { return shm_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    const WaylandOutputs& outputs() const { return outputs_; }

    // The toplevels the compositor lists through wlr-foreign-toplevel-management, or nothing when it
    // offers no such list.
    const std::vector<std::unique_ptr<Toplevel>>* toplevels() {
        if (!toplevel_manager_) return nullptr;
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevel_manager_, &kToplevelManagerListener, this);
        wl_display_roundtrip(display_);  // the toplevels
        wl_display_roundtrip(display_);  // their titles, ids and states
        return &toplevels_;
    }

private:
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
        auto* c = static_cast<Connection*>(data);
        auto bind = [&](const wl_interface* i, std::uint32_t highest) {
            // Binding above the advertised version is a protocol error, and binding above
            // `highest` could bring events the listeners do not handle. A compositor that
            // advertises version 3 is therefore bound at 1 where `highest` is 1.
            return wl_registry_bind(registry, name, i, std::min(version, highest));
        };
        // The outputs get the first look at each global; one they accept needs no further
        // matching.
        if (c->outputs_.bind_global(registry, name, interface, version)) return;
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            c->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            c->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            c->toplevel_manager_ =
                static_cast<zwlr_foreign_toplevel_manager_v1*>(bind(&zwlr_foreign_toplevel_manager_v1_interface, 1));
        }
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* c = static_cast<Connection*>(data);
        auto t = std::make_unique<Toplevel>();
        // The Toplevel lives on the heap because the listener keeps its address. Growing the
        // vector moves the unique_ptr but not the object it points to.
        t->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, t.get());
        c->toplevels_.push_back(std::move(t));
    }
    static void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}
    static constexpr zwlr_foreign_toplevel_manager_v1_listener kToplevelManagerListener{on_toplevel, on_finished};

    static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        static_cast<Toplevel*>(data)->title = title;
    }
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
        static_cast<Toplevel*>(data)->app_id = id;
    }
    static void on_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void on_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto* t = static_cast<Toplevel*>(data);
        // The event carries the complete set of states, so losing activation shows up as a missing
        // entry. Without this reset a window once active would stay marked. The array's size is in
        // bytes, hence the division below.
        t->activated = false;
        const auto* s = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof *s; ++i)
            if (s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->activated = true;
    }
    static void on_toplevel_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
    static void on_closed(void*, zwlr_foreign_toplevel_handle_v1*) {}
    static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener{
        on_title, on_app_id, on_output_enter, on_output_leave, on_state, on_toplevel_done, on_closed, on_parent};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevel_manager_ = nullptr;
    WaylandOutputs outputs_;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::string error_;
};

// The part of an output's picture under a rectangle in desktop points.
Outcome<RgbaImage> cut(const RgbaImage& picture, const Bounds& output, const Bounds& area) {
    // The scale is taken from the picture's own size, so fractional scales need no special case.
    // With a 3840-pixel picture of an output 1920 points wide sx is 2, and an area from 100 to 300
    // points into the output covers pixels 200 to 600.
    double sx = picture.width / output.width, sy = picture.height / output.height;
    auto clamp_x = [&](double v) { return std::clamp<long>(std::lround(v), 0, picture.width); };
    auto clamp_y = [&](double v) { return std::clamp<long>(std::lround(v), 0, picture.height); };
    // Both edges are rounded, rather than one edge and the width, so neighbouring areas meet
    // without a gap or an overlap. Clamping keeps the row copies below inside the picture.
    long left = clamp_x((area.x - output.x) * sx), right = clamp_x((area.x + area.width - output.x) * sx);
    long top = clamp_y((area.y - output.y) * sy), bottom = clamp_y((area.y + area.height - output.y) * sy);
    // Catches areas that lie wholly outside the picture as well as those that round to less than
    // one pixel.
    if (right <= left || bottom <= top) return Outcome<RgbaImage>::fail("Area size is invalid");
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(right - left);
    out.height = static_cast<std::uint32_t>(bottom - top);
    out.pixels = take_pixel_buffer(std::size_t(out.width) * out.height * 4);
    for (long y = top; y < bottom; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y - top) * out.width * 4,
                    picture.pixels.data() + (std::size_t(y) * picture.width + left) * 4, std::size_t(out.width) * 4);
    return Outcome<RgbaImage>::ok(std::move(out));
}

bool contains(const Bounds& outer, const Bounds& inner) {
    // An output 2560 pixels wide at scale 1.5 is 1706.67 points wide, but displays() reports 1707.
    // Half a point of slack on each side still accepts an area built from that rounded width.
    constexpr double slack = 0.5;  // rounding of fractional scales
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
        inner.x + inner.width <= outer.x + outer.width + slack &&
        inner.y + inner.height <= outer.y + outer.height + slack;
}

bool same_box(const Bounds& a, const Bounds& b) {
    return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5 && std::abs(a.width - b.width) < 0.5 &&
        std::abs(a.height - b.height) < 0.5;
}

// The box around every output, in desktop points.
Bounds desktop_box(const Connection& c) {
    double left = 0, top = 0, right = 0, bottom = 0;
    // The first output sets the box instead of being merged with the initial zeros, which would
    // stretch the box to the origin. A lone output at x 1920 must give a box that starts at 1920.
    // With no outputs the box is all zeros.
    bool first = true;
    for (const auto& o : c.outputs().list()) {
        Bounds b = o->logical();
        left = first ? b.x : std::min(left, b.x);
        top = first ? b.y : std::min(top, b.y);
        right = first ? b.x + b.width : std::max(right, b.x + b.width);
        bottom = first ? b.y + b.height : std::max(bottom, b.y + b.height);
        first = false;
    }
    return Bounds{left, top, right - left, bottom - top};
}

// One output's picture: wlr-screencopy where the compositor offers it (no prompt, one output),
// else the screenshot portal's picture of the whole desktop, cut to the output.
Outcome<RgbaImage> capture_output(Connection& c, const WaylandOutput& output) {
    // Once screencopy is offered its result is final: a failure there is returned and the portal
    // is not tried. can_capture_screen() follows the same choice.
    if (c.screencopy()) return screencopy_output(c.display(), c.screencopy(), c.shm(), output);
    if (!screenshot_portal_available())
        return Outcome<RgbaImage>::fail("this desktop offers neither wlr-screencopy nor a screenshot portal");
    auto whole = portal_screenshot();
    if (!whole) return whole;
    // The whole desktop stands in as the "output" here and the wanted output as the area. For two
    // 1920-point outputs side by side and a picture 3840 pixels wide, the second one is cut from
    // pixel 1920 onwards.
    return cut(*whole.value, desktop_box(c), output.logical());
}

// A window's application id (or XWayland class) replaced by the name of its desktop entry, which
// the resolver and the personas know ("code" gives "Visual Studio Code").
// The application id and the desktop-file id stay among its other names.
WindowEntry named(WindowEntry entry) {
    if (!entry.owner) return entry;
    if (auto found = desktop_entry_for(*entry.owner)) {
        // Puts the readable name in `owner` and keeps the id that was there, so it can be added
        // back as a further name.
        std::string app_id = std::exchange(*entry.owner, found->name);
        add_application_name(entry, app_id);
        add_application_name(entry, found->id);
    }
    return entry;
}

std::vector<WindowEntry> named(std::vector<WindowEntry> entries) {
    for (auto& e : entries) e = named(std::move(e));
    return entries;
}

// This process as a window report names it: by pid, and by the application id its windows carry.
OwnProcess own_process() {
    OwnProcess own{static_cast<long>(getpid()), {}};
    // `app_id` stays empty when the process has no default GApplication or that application has no
    // id; the pid is then the sole means of recognising our own windows.
    if (GApplication* app = g_application_get_default())
        if (const char* id = g_application_get_application_id(app)) own.app_id = id;
    return own;
}

// What the desktop's own code tells of the windows where the compositor has no IPC of its own:
// Vistrel's script in KWin, or Vistrel's extension in GNOME Shell. Nothing on other desktops.
std::optional<Outcome<ReportedWindows>> desktop_window_report() {
    // Three results are possible: nothing when neither desktop is running, a failure when one is
    // running but gave no usable report, and the report itself. Callers treat the first two
    // differently.
    std::optional<Outcome<std::string>> text;
    if (kwin_running())
        text = kwin_window_report();
    else if (gnome_shell_running())
        text = gnome_window_report();
    if (!text) return std::nullopt;
    if (!*text) return Outcome<ReportedWindows>::fail(text->error);
    return read_window_report(*text->value, own_process(),
                              [](long pid) { return process_name(static_cast<pid_t>(pid)); });
}

}  // namespace

Outcome<std::vector<DisplayInfo>> WaylandDesktop::displays() {
    using R = Outcome<std::vector<DisplayInfo>>;
    Connection c;
    if (!c.ok()) return R::fail(c.error());
    std::vector<DisplayInfo> out;
    for (const auto& o : c.outputs().list()) {
        Bounds box = o->logical();
        DisplayInfo d;
        d.id = o->global;
        d.x = static_cast<std::int32_t>(std::lround(box.x));
        d.y = static_cast<std::int32_t>(std::lround(box.y));
        d.width = static_cast<std::uint32_t>(std::lround(box.width));
        d.height = static_cast<std::uint32_t>(std::lround(box.height));
        // Pixels per point computed from the unrounded width: 2560 pixels shown over 1706.67
        // points give 1.5. The output's own scale is used when either width is not positive, which
        // also avoids dividing by zero.
        d.scale = box.width > 0 && o->shown_width() > 0 ? static_cast<float>(o->shown_width() / box.width)
                                                        : static_cast<float>(o->scale);
        out.push_back(d);
    }
    return R::ok(std::move(out));
}

Outcome<RgbaImage> WaylandDesktop::capture(const Bounds& area, double) {
    using R = Outcome<RgbaImage>;
    if (area.width <= 0 || area.height <= 0) return R::fail("Area size is invalid");
    Connection c;
    if (!c.ok()) return R::fail(c.error());
    const WaylandOutput* output = nullptr;
    // The area must fit within a single output. With two 1920-point outputs side by side, an area
    // from x 1800 to 2100 fits neither and is refused. Where several outputs contain it, as when
    // they mirror each other, the last in the list is taken.
    for (const auto& o : c.outputs().list())
        if (contains(o->logical(), area)) output = o.get();
    if (!output) return R::fail("the area does not lie within one output");
    const Bounds box = output->logical();
    auto picture = capture_output(c, *output);
    // A failure is passed on as it is, and an area that is the whole output needs no second cut
    // and copy.
    if (!picture || same_box(box, area)) return picture;
    return cut(*picture.value, box, area);
}

Outcome<std::vector<WindowEntry>> WaylandDesktop::windows_front_to_back() {
    using R = Outcome<std::vector<WindowEntry>>;
    const long self = static_cast<long>(getpid());
    // The first source found decides the answer. If sway's or Hyprland's socket exists but the
    // request fails, that error is returned instead of trying the next source.
    if (auto socket = sway_socket()) {
        auto tree = sway_request(*socket, SwayMessage::get_tree);
        if (!tree) return R::fail(tree.error);
        return R::ok(named(sway_windows_front_to_back(*tree.value, self)));
    }
    if (auto socket = hyprland_socket()) {
        auto clients = hyprland_request(*socket, "j/clients");
        auto monitors = hyprland_request(*socket, "j/monitors");
        // Both answers are needed to build the list. The clients' error is reported first when
        // both requests failed.
        if (!clients || !monitors) return R::fail(clients ? monitors.error : clients.error);
        return R::ok(named(hyprland_windows_front_to_back(*clients.value, *monitors.value, self)));
    }
    if (auto report = desktop_window_report()) {
        if (!*report) return R::fail(report->error);
        return R::ok(named(std::move(report->value->front_to_back)));
    }
    return R::fail(kNoWindowList);
}

Outcome<WindowEntry> WaylandDesktop::active_window() {
    using R = Outcome<WindowEntry>;
    // Each failure in this method gives this one error; the reasons the sources report are
    // dropped.
    const R none = R::fail("Failed to get active window: ()");
    if (auto socket = sway_socket()) {
        auto tree = sway_request(*socket, SwayMessage::get_tree);
        if (!tree) return none;
        auto focused = sway_focused_window(*tree.value);
        return focused ? R::ok(named(*focused)) : none;
    }
    if (auto socket = hyprland_socket()) {
        auto active = hyprland_request(*socket, "j/activewindow");
        auto monitors = hyprland_request(*socket, "j/monitors");
        if (!active || !monitors) return none;
        // The single active window is wrapped in an array so the list parser can be reused. It
        // gets -1 where windows_front_to_back() passes our own pid, a value that matches no
        // process. An empty list means no active window.
        auto list = hyprland_windows_front_to_back(Json::array({*active.value}), *monitors.value, -1);
        return list.empty() ? none : R::ok(named(list.front()));
    }
    // Unlike windows_front_to_back(), a failed report or one without an active window does not end
    // the search; the sources below are still asked.
    if (auto report = desktop_window_report(); report && *report && report->value->active)
        return R::ok(named(std::move(*report->value->active)));
    // The activated toplevel, without its place: a name and a title are still worth having.
    Connection c;
    if (c.ok())
        if (const auto* toplevels = c.toplevels())
            for (const auto& t : *toplevels)
                if (t->activated) return R::ok(named(WindowEntry{t->app_id, t->title, std::nullopt, std::nullopt}));
    // Any desktop: the application whose window the accessibility bus calls active.
    if (auto focused = accessibility_focused_window(static_cast<long>(getpid()))) return R::ok(named(*focused.value));
    return none;
}

// The same order of sources as windows_front_to_back() and active_window() ask.
WindowSource WaylandDesktop::window_source() {
    using Reach = WindowSource::Reach;
    WindowSource source;
    // These desktops list their windows through sources asked earlier, so the default WindowSource
    // is returned unchanged.
    if (sway_socket() || hyprland_socket() || kwin_running()) return source;
    if (const GnomeExtensionState state = gnome_window_extension_state();
        state != GnomeExtensionState::no_gnome_shell) {
        // The extension's state and id are recorded even when it is not active, so the caller can
        // tell the user about it. The search then goes on to find what can be reached without it.
        source.gnome_extension = gnome_extension_state_name(state);
        source.extension_id = kGnomeWindowExtensionUuid;
        if (state == GnomeExtensionState::active) return source;
    }
    Connection c;
    const bool toplevels = c.ok() && c.toplevels();
    // The condition groups as (toplevels || accessibility bus): either one is enough to name the
    // active window, though not to list the others.
    source.reach = toplevels || accessibility_bus_available() ? Reach::active_only : Reach::nothing;
    return source;
}

std::optional<std::string> WaylandDesktop::enable_window_source() {
    // There is something to enable on GNOME Shell alone; elsewhere the base class answers.
    if (!gnome_shell_running()) return Desktop::enable_window_source();
    return gnome_enable_window_extension();
}

std::optional<std::pair<double, double>> WaylandDesktop::pointer_position() {
    // Sway has precedence when both sockets are found, as in the window queries.
    if (auto socket = hyprland_socket(); socket && !sway_socket()) {
        auto answer = hyprland_request(*socket, "j/cursorpos");
        if (answer && answer.value->is_object()) {
            const Json& p = *answer.value;
            // Both coordinates must be present and numeric before they are read. A failed or
            // malformed answer falls through to the pointer probe instead of giving up.
            if (p.contains("x") && p["x"].is_number() && p.contains("y") && p["y"].is_number())
                return std::pair<double, double>{p["x"].get<double>(), p["y"].get<double>()};
        }
    }
    return probe_pointer(kPointerProbeMs);
}

std::optional<std::uint32_t> WaylandDesktop::focused_display() {
    std::optional<std::string> name;
    if (auto socket = sway_socket()) {
        if (auto outputs = sway_request(*socket, SwayMessage::get_outputs)) name = sway_focused_output(*outputs.value);
    } else if (auto socket = hyprland_socket()) {
        if (auto monitors = hyprland_request(*socket, "j/monitors")) name = hyprland_focused_monitor(*monitors.value);
    }
    // Without a focused output's name from sway or Hyprland there is no answer, and no connection
    // is opened.
    if (!name) return std::nullopt;
    Connection c;
    // The compositor's IPC knows outputs by name, while callers get the same `global` number that
    // displays() uses as its id. This lookup joins the two; an unknown name gives nothing.
    const WaylandOutput* output = c.ok() ? c.outputs().by_name(*name) : nullptr;
    if (!output) return std::nullopt;
    return output->global;
}

bool WaylandDesktop::can_capture_screen() {
    Connection c;
    if (!c.ok()) return false;
    // Screencopy writes into shared memory and so needs wl_shm too. The portal is not considered
    // here, because capture_output() would not use it either.
    if (c.screencopy()) return c.shm() != nullptr;
    // Checks what is already known and takes no picture. A portal that exists still counts as
    // unusable after a refusal or with a stored permission of false.
    return screenshot_portal_available() && !screenshot_portal_refused() && stored_screenshot_permission() != false;
}

bool WaylandDesktop::request_screen_capture() {
    if (can_capture_screen()) return true;
    Connection c;
    // With screencopy present, can_capture_screen() failed for want of wl_shm, which no permission
    // prompt can change. Without outputs there is nothing to capture.
    if (!c.ok() || c.screencopy() || c.outputs().list().empty()) return false;
    // Requests a real screenshot so the portal can ask the user, and keeps just whether a picture
    // came back. It does so even when an earlier refusal made can_capture_screen() return false.
    return portal_screenshot().value.has_value();
}

}  // namespace vistrel
