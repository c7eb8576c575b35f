/*
 * Finds the window with the user's attention through the accessibility bus. The session bus gives
 * that bus's address; a connection is opened, and the search goes from the registry root to the
 * applications and then to their windows, stopping at the first active top-level one. Its process
 * id then leads to a program name in /proc, and both names go into a WindowEntry. The calls are
 * synchronous, so the caller's thread waits. The search has one deadline, which starts only after
 * the connection is made.
 */
#include "platform/linux/atspi_focus.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/executable.hpp"
#include "platform/linux/session_bus.hpp"

namespace vistrel {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// AtspiStateType and AtspiRole (atspi-constants.h) numbers used here.
constexpr unsigned kStateActive = 1;
constexpr std::uint32_t kTopLevelRoles[] = {2 /* alert */, 16 /* dialog */, 19 /* file chooser */, 23 /* frame */,
                                            69 /* window */};
// Shared by three outcomes: nothing active was found, time ran out, or the window found had no
// usable application name.
constexpr const char* kNoActiveWindow = "no application reports an active window";

struct AccessibleRef {
    // Both parts are needed to address an object: the connection that owns it and its path there.
    std::string bus_name, path;
};

// The accessibility bus, with a deadline for the whole search.
class AccessibilityBus {
public:
    // Keeps the raw connection pointer without taking a reference, so the caller must hold the
    // connection for as long as this object is used.
    AccessibilityBus(GDBusConnection* connection, std::chrono::milliseconds wait)
        : bus_(connection), deadline_(std::chrono::steady_clock::now() + wait) {}

    // The steady clock keeps the deadline right when the system time is changed.
    bool out_of_time() const { return std::chrono::steady_clock::now() >= deadline_; }

    // A failed call gives an empty list, so one silent application does not end the search of the
    // others.
    std::vector<AccessibleRef> children(const AccessibleRef& of) {
        std::vector<AccessibleRef> out;
        auto reply = call(of, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
        if (!reply) return out;
        GVariantIter* iter = nullptr;
        // The "&" formats lend strings that belong to the reply; push_back copies them into
        // AccessibleRef before the reply goes away.
        const char *name = nullptr, *path = nullptr;
        g_variant_get(reply.value->get(), "(a(so))", &iter);
        while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
        g_variant_iter_free(iter);
        return out;
    }

    std::optional<std::uint32_t> role(const AccessibleRef& of) {
        auto reply = call(of, kAccessible, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
        if (!reply) return std::nullopt;
        std::uint32_t value = 0;
        g_variant_get(reply.value->get(), "(u)", &value);
        return value;
    }

    // States arrive as a bit set in 32-bit words: state 1 is bit 1 of word 0, and state 35 would
    // be bit 3 of word 1. A reply too short to hold the word counts as not having the state.
    bool has_state(const AccessibleRef& of, unsigned state) {
        auto reply = call(of, kAccessible, "GetState", nullptr, G_VARIANT_TYPE("(au)"));
        if (!reply) return false;
        // Must stay alive while `bits` is read, as the array points into this variant's data.
        VariantPtr words(g_variant_get_child_value(reply.value->get(), 0));
        gsize count = 0;
        const auto* bits = static_cast<const std::uint32_t*>(g_variant_get_fixed_array(words.get(), &count, 4));
        return state / 32 < count && (bits[state / 32] >> (state % 32)) & 1u;
    }

    std::string name(const AccessibleRef& of) {
        auto reply = call(of, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"),
                          G_VARIANT_TYPE("(v)"));
        if (!reply) return {};
        // The value is wrapped twice: the reply tuple holds a variant, and that variant holds the
        // string.
        VariantPtr boxed(g_variant_get_child_value(reply.value->get(), 0));
        VariantPtr value(g_variant_get_variant(boxed.get()));
        return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
                                                                        : "";
    }

    std::optional<long> pid(const std::string& bus_name) {
        // Asks the bus itself, not the application, for the process behind a connection name, so
        // this needs no answer from the application.
        auto reply = call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"));
        if (!reply) return std::nullopt;
        std::uint32_t value = 0;
        g_variant_get(reply.value->get(), "(u)", &value);
        return static_cast<long>(value);
    }

private:
    // A hung application is given a quarter of a second, and never more than what is left.
    Outcome<VariantPtr> call(const AccessibleRef& of, const char* interface, const char* method, GVariant* parameters,
                             const GVariantType* reply_type) {
        using namespace std::chrono;
        // Rounded down to whole milliseconds, so less than one millisecond left already counts as
        // out of time.
        auto left = duration_cast<milliseconds>(deadline_ - steady_clock::now()).count();
        if (left <= 0) {
            // No call will take over the floating parameters on this path, so they are sunk and
            // released here to avoid a leak.
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return Outcome<VariantPtr>::fail("out of time");
        }
        // With 900 ms left the timeout is 250 ms; with 100 ms left it is 100 ms.
        return call_bus_method(bus_, {of.bus_name.c_str(), of.path.c_str(), interface, method}, parameters, reply_type,
                               static_cast<int>(std::min<long long>(left, 250)));
    }

    GDBusConnection* bus_;
    std::chrono::steady_clock::time_point deadline_;
};

bool is_top_level(std::optional<std::uint32_t> role) {
    // A role that could not be read rules the window out.
    if (!role) return false;
    for (auto r : kTopLevelRoles)
        if (r == *role) return true;
    return false;
}

Outcome<BusPtr> connect_accessibility_bus() {
    using R = Outcome<BusPtr>;
    auto session = session_bus();
    if (!session) return R::fail(session.error);
    auto address =
        call_bus_method(session.value->get(), {"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"}, nullptr,
                        G_VARIANT_TYPE("(s)"), 500);
    if (!address) return R::fail("no accessibility bus: " + address.error);
    // Borrowed from `address`, which therefore has to outlive the connection attempt below.
    const char* text = nullptr;
    g_variant_get(address.value->get(), "(&s)", &text);
    GError* error = nullptr;
    // The address leads to a bus daemon, not a single peer: the second flag makes GLib register
    // with it and obtain a unique name.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(text, flags, nullptr, nullptr, &error);
    if (!bus) {
        std::string why = std::string("cannot reach the accessibility bus: ") + error->message;
        g_error_free(error);
        return R::fail(why);
    }
    return R::ok(BusPtr(bus));
}

}  // namespace

// The name the application reports comes first and the program name is the fallback; with neither
// there is no entry. Application "Files" with program "nautilus" gives owner "Files" and other
// name "nautilus". With an empty application name the owner is "nautilus", and the other names
// stay empty because the owner is not repeated.
std::optional<WindowEntry> accessible_window_entry(const AccessibleWindow& window,
                                                   const std::optional<std::string>& program, long own_pid) {
    WindowEntry e;
    if (!window.application.empty())
        e.owner = window.application;
    else if (program && !program->empty())
        e.owner = *program;
    else
        return std::nullopt;
    if (program) add_application_name(e, *program);
    e.title = window.title;
    // Without a process id the window is never marked as own.
    e.own = window.pid && *window.pid == own_pid;
    return e;
}

Outcome<AccessibleWindow> accessible_active_window(std::chrono::milliseconds wait) {
    using R = Outcome<AccessibleWindow>;
    auto connection = connect_accessibility_bus();
    if (!connection) return R::fail(connection.error);
    AccessibilityBus bus(connection.value->get(), wait);
    const AccessibleRef root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    for (const auto& application : bus.children(root)) {
        for (const auto& window : bus.children(application)) {
            // Checked for each window, since calls past the deadline fail at once and would only
            // look like windows without a role.
            if (bus.out_of_time()) return R::fail(kNoActiveWindow);
            // The role is asked first, so children that are not top-level windows cost one call
            // instead of two.
            if (!is_top_level(bus.role(window)) || !bus.has_state(window, kStateActive)) continue;
            // The window is accepted by now: a failed call here leaves a name empty or the process
            // id unset.
            return R::ok(AccessibleWindow{bus.name(application), bus.name(window), bus.pid(application.bus_name)});
        }
    }
    return R::fail(kNoActiveWindow);
}

// Opens a new connection for each call and asks no application anything, so true does not mean
// that an active window can be found.
bool accessibility_bus_available() { return static_cast<bool>(connect_accessibility_bus()); }

Outcome<WindowEntry> accessibility_focused_window(long own_pid) {
    using R = Outcome<WindowEntry>;
    auto active = accessible_active_window();
    if (!active) return R::fail(active.error);
    const auto& window = *active.value;
    // Without a process id only the application's reported name is left to build the entry from.
    auto program = window.pid ? process_name(static_cast<pid_t>(*window.pid)) : std::nullopt;
    auto entry = accessible_window_entry(window, program, own_pid);
    if (!entry) return R::fail(kNoActiveWindow);
    return R::ok(std::move(*entry));
}

}  // namespace vistrel
