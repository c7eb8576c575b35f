/*
 * Wraps GIO's blocking D-Bus calls so that replies and connections free themselves and failures
 * come back as text in an Outcome. A caller takes the connection from session_bus, passes it to
 * call_bus_method and unpacks the typed reply; bus_name_owner is such a call put to the bus
 * itself. iterate_until serves what arrives as events instead, running a main context until a
 * condition holds or time is up.
 */
#include "platform/linux/session_bus.hpp"

#include <algorithm>

namespace vistrel {

Outcome<BusPtr> session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string why = std::string("no session bus: ") + error->message;
        g_error_free(error);
        return Outcome<BusPtr>::fail(why);
    }
    // g_bus_get_sync hands over a reference, which BusPtr gives back; the shared connection itself
    // lives on for its other holders.
    return Outcome<BusPtr>::ok(BusPtr(bus));
}

Outcome<VariantPtr> call_bus_method(GDBusConnection* bus, const BusMethod& method, GVariant* parameters,
                                    const GVariantType* reply_type, int timeout_ms) {
    GError* error = nullptr;
    // NO_AUTO_START keeps a question from launching a service that is not running; such a call
    // fails instead. An answer of another type than reply_type fails too, so callers may unpack
    // without checking.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, method.destination, method.path, method.interface, method.method, parameters,
                                    reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
    if (!reply) {
        // Drops the "GDBus.Error:<name>: " prefix; it rewrites the message in place and so must
        // run before the text is copied.
        g_dbus_error_strip_remote_error(error);
        std::string why = std::string(method.method) + ": " + error->message;
        g_error_free(error);
        return Outcome<VariantPtr>::fail(why);
    }
    return Outcome<VariantPtr>::ok(VariantPtr(reply));
}

std::optional<std::string> bus_name_owner(GDBusConnection* bus, const char* name, int timeout_ms) {
    auto reply =
        call_bus_method(bus, {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner"},
                        g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), timeout_ms);
    // A timeout or bus error looks the same to the caller as a name without an owner.
    if (!reply) return std::nullopt;
    const char* owner = nullptr;
    // "&s" lends a pointer into the reply, so the string is copied before the reply goes.
    g_variant_get(reply.value->get(), "(&s)", &owner);
    return std::string(owner);
}

void iterate_until(GMainContext* context, const std::function<bool()>& done, std::chrono::milliseconds wait) {
    // A timer on the same context ends the wait: without one, a context where nothing arrives
    // would leave the iteration blocked, the deadline never looked at.
    bool timed_out = false;
    // A negative wait becomes 0; cast straight to an unsigned guint it would turn into a very long
    // one.
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(wait.count(), 0)));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, context);
    while (!done() && !timed_out) g_main_context_iteration(context, TRUE);
    // The callback points at timed_out on this stack, so the timer must be off the context before
    // returning, also when done() ended the loop first.
    g_source_destroy(timer);
    g_source_unref(timer);
}

}  // namespace vistrel
