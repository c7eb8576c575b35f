/*
 * Binds one global shortcut through the desktop portal and reports its presses. bind() only starts
 * a chain: create_session() asks for a session, its Response leads on_response() to
 * bind_shortcut(), and the Response to that settles the status. pending_ maps each request's
 * object path to the step it belongs to, which is how one signal subscription serves all requests.
 * session_ stays empty until a session exists, and presses or changes reported for another session
 * are ignored. The callbacks run in the main context of the thread that first called connect().
 */
#include "platform/linux/wayland/portal_shortcut.hpp"
#include "util/log.hpp"

#include <gio/gio.h>

#include <cstdio>

namespace vistrel {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-overlay";

// The portal's interface version, or 0 when the portal does not offer it.
unsigned interface_version(GDBusConnection* bus, const char* interface) {
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (!reply) return 0;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // g_variant_get_uint32 may only be called on a uint32, so another type counts as version 0.
    unsigned version = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return version;
}

// Why a request the portal answered with `response` (1: the user cancelled, 2: other) did nothing.
std::string failure_reason(unsigned response) {
    return response == 1 ? "the shortcut was refused on the desktop" : "the desktop could not bind the shortcut";
}

// A connection of our own to the session bus, on which the portal is told first which application
// this is: a program not started in a sandbox or a systemd scope named after its desktop entry has
// no application id for the portal otherwise, and GNOME binds no shortcut for an application
// without one. The portal takes the id only before any other call on the connection (GTK has long
// made some on the shared one) and only when the desktop entry `<id>.desktop` is installed.
GDBusConnection* registered_connection() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return nullptr;
    // The message bus flag makes GLib say Hello to the bus, which gives the connection the unique
    // name that connect() builds request paths from.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus) return nullptr;
    GApplication* app = g_application_get_default();
    const char* id = app ? g_application_get_application_id(app) : nullptr;
    if (!id) return bus;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.host.portal.Registry",
                                                  "Register", g_variant_new("(sa{sv})", id, nullptr), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        // Older portals have no registry; then the desktop may still know us by other means.
        log_line(std::string("[Vistrel] the portal does not know this application by its id: ") + error->message);
        g_error_free(error);
    }
    return bus;
}

}  // namespace

// The subscriptions carry `this` as their data, so they must end before the object does. GLib
// never gives out id 0, which here means not subscribed.
PortalShortcut::~PortalShortcut() {
    if (!bus_) return;
    if (activated_subscription_) g_dbus_connection_signal_unsubscribe(bus_, activated_subscription_);
    if (changed_subscription_) g_dbus_connection_signal_unsubscribe(bus_, changed_subscription_);
    if (response_subscription_) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    g_object_unref(bus_);
}

std::string PortalShortcut::trigger_text(const KeyCombo& combo) {
    return write_combo(combo, {"CTRL+", "ALT+", "SHIFT+", "LOGO+"});
}

// Tells three cases apart: nothing when our shortcut is not in the list, an empty string when it
// is listed without a trigger description, else the description. If the id came twice, the last
// entry would win.
std::optional<std::string> PortalShortcut::listed_trigger(GVariant* shortcuts) {
    if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return std::nullopt;
    std::optional<std::string> trigger;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* details = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
        if (std::string(id) == kShortcutId) {
            const char* text = nullptr;
            trigger = g_variant_lookup(details, "trigger_description", "&s", &text) ? text : "";
        }
        g_variant_unref(details);
    }
    return trigger;
}

// Response 2 with our shortcut in the list is a success, while response 0 without it is a failure.
// The code serves only to word the reason.
ShortcutStatus PortalShortcut::bind_outcome(unsigned response, GVariant* results) {
    // GNOME 48's portal leaves the response code unset when the binding succeeds (it often reads
    // as 2), but lists the shortcuts it bound only then: the list is what tells.
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    std::optional<std::string> trigger = listed_trigger(shortcuts);
    if (shortcuts) g_variant_unref(shortcuts);
    if (trigger) return {true, {}, *trigger};
    return {false, failure_reason(response)};
}

// Does its work once and remembers the result, so a desktop without the portal costs the blocking
// calls a single time. The subscriptions are in place before the first request goes out, so no
// answer can come too early.
bool PortalShortcut::connect() {
    if (checked_) return available_;
    checked_ = true;
    bus_ = registered_connection();
    if (!bus_) return false;
    available_ = interface_version(bus_, kShortcuts) > 0;
    if (!available_) return false;
    std::string sender = g_dbus_connection_get_unique_name(bus_);
    sender_path_ = sender.substr(1);  // ":1.42" -> "1_42"
    for (char& ch : sender_path_)
        if (ch == '.') ch = '_';
    // With no object path given, this hears the Response of each request on the connection;
    // on_response() picks out ours through pending_.
    response_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, kPortal, "org.freedesktop.portal.Request", "Response", nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    activated_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, kPortal, kShortcuts, "Activated", kPortalPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    changed_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, kPortal, kShortcuts, "ShortcutsChanged", kPortalPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    return true;
}

// Also enters the request in pending_, so the token must go into a call at once. With sender_path_
// "1_42" the first token is "vistrel1" and its path ends in "/request/1_42/vistrel1". Numbers are
// not reused, so old and new answers stay apart.
std::string PortalShortcut::next_token(const std::string& step) {
    std::string token = "vistrel" + std::to_string(++next_token_);
    pending_[std::string(kPortalPath) + "/request/" + sender_path_ + "/" + token] = step;
    return token;
}

// Sends without waiting. A good reply says only that the portal took the request, whose outcome
// comes as a Response signal; an error means that no outcome will come, so it becomes the status
// here. The call takes over the floating `parameters`, which the caller must not unref.
void PortalShortcut::call(const char* method, GVariant* parameters) {
    g_dbus_connection_call(
        bus_, kPortal, kPortalPath, kShortcuts, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            auto* me = static_cast<PortalShortcut*>(self);
            me->status_ = {false, std::string("the shortcut portal failed: ") + error->message};
            log_line("[Vistrel] " + me->status_.reason);
            g_error_free(error);
        },
        this);
}

// Returning no error means the request is on its way, not that the shortcut works; status_ tells
// that later. The combination is stored because bind_shortcut() needs it only once the session has
// been granted.
ShellError PortalShortcut::bind(const KeyCombo& combo) {
    if (!connect()) {
        status_ = {false, "this desktop offers applications no global shortcuts"};
        return status_.reason;
    }
    combo_ = combo;
    // A session binds its shortcuts once (GNOME refuses a second binding): a new combination
    // goes through a new session.
    unbind();
    status_ = {false, "waiting for the desktop to bind the shortcut"};
    create_session();
    return std::nullopt;
}

ShellError PortalShortcut::unbind() {
    pending_.clear();  // what earlier requests answer no longer counts
    if (!bus_ || session_.empty()) return std::nullopt;
    g_dbus_connection_call(bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // Cleared without waiting for Close to be answered: no object path equals an empty string, so
    // a late press or change from the old session no longer matches.
    session_.clear();
    status_ = {false, "no shortcut is bound"};
    return std::nullopt;
}

// The two tokens name different objects, the request that will answer and the session it creates,
// and are counted separately.
void PortalShortcut::create_session() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(next_token("session").c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(("vistrel" + std::to_string(++sessions_)).c_str()));
    call("CreateSession", g_variant_new("(a{sv})", &options));
}

// Needs session_ to be set. Adding a builder to the next one uses it up, so the details are
// complete before they go into the list.
void PortalShortcut::bind_shortcut() {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string("Open or close the Vistrel overlay"));
    // A wish only: the desktop may settle on other keys, which is why the status shows the trigger
    // it reports back.
    g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(trigger_text(combo_).c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &details);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(next_token("bind").c_str()));
    call("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options));
}

void PortalShortcut::on_signal(GDBusConnection*, const char*, const char* path, const char*, const char* signal,
                               GVariant* parameters, void* self) {
    auto* me = static_cast<PortalShortcut*>(self);
    std::string name = signal;
    // Each signal's type is checked before it is unpacked, since g_variant_get with a format that
    // does not fit is a programming error in GLib. The strings taken with & belong to `parameters`
    // and last only as long as this call.
    if (name == "Response" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        guint32 response = 0;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        me->on_response(path, response, results);
        g_variant_unref(results);
    } else if (name == "Activated" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        if (me->session_ == session && std::string(id) == kShortcutId && me->on_press_) me->on_press_();
    } else if (name == "ShortcutsChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
        const char* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        if (me->session_ == session) me->on_shortcuts_changed(shortcuts);
        g_variant_unref(shortcuts);
    }
}

void PortalShortcut::on_response(const std::string& path, unsigned response, GVariant* results) {
    auto it = pending_.find(path);
    if (it == pending_.end()) return;
    // Copied and erased before the step is acted on, because bind_shortcut() adds a new entry to
    // pending_.
    std::string step = it->second;
    pending_.erase(it);
    // Comes before the test of the response code, which cannot be relied on for this step;
    // bind_outcome() goes by the list instead.
    if (step == "bind") {
        settle(bind_outcome(response, results));
        return;
    }
    if (response != 0) {
        settle({false, failure_reason(response)});
        return;
    }
    const char* handle = nullptr;
    // The handle is accepted as a plain string or as an object path, and copied into session_
    // because it belongs to `results`.
    if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
        !g_variant_lookup(results, "session_handle", "&o", &handle)) {
        settle({false, "the shortcut portal gave no session"});
        return;
    }
    session_ = handle;
    bind_shortcut();
}

// The desktop tells of a change: of the binding under way (its answer follows), or one the user
// made in the desktop's own settings.
void PortalShortcut::on_shortcuts_changed(GVariant* shortcuts) {
    // Settling now would report a state that the answer to the binding is about to replace.
    for (const auto& [path, step] : pending_)
        if (step == "bind") return;
    std::optional<std::string> trigger = listed_trigger(shortcuts);
    settle(trigger ? ShortcutStatus{true, {}, *trigger} : ShortcutStatus{false, "no shortcut is bound"});
}

// An active binding is first shown to binding_holding_, if one is set, with the desktop's trigger
// and the combination asked for; its answer goes into the status before anyone can read it.
void PortalShortcut::settle(ShortcutStatus status) {
    if (status.active && binding_holding_) status.held_by(binding_holding_(status.desktop_trigger, combo_));
    // Logged before the move, which takes the strings out of `status`.
    log_line("[Vistrel] " +
             (status.active ? "the desktop binds the shortcut to \"" + status.desktop_trigger + "\"" : status.reason));
    status_ = std::move(status);
}

}  // namespace vistrel
