// The screenshot portal's wait, against a stand-in portal on a private session bus: a portal that
// never answers ends the wait at its deadline, and one that answers is heard at once.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/wayland/portal_screenshot.hpp"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// The portal on a connection and a thread of its own. It hands out the request's path and then
// answers with `response` (0 done, 1 refused, 2 other), or never when `response` is empty.
class StandInPortal {
public:
    StandInPortal(const std::string& address, std::optional<unsigned> response) : response_(response) {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, address, &ready] { run(address, ready); });
        owned_ = started.get();
    }
    ~StandInPortal() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool owned() const { return owned_; }

private:
    void run(const std::string& address, std::promise<bool>& ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        connection_ =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        bool ok = connection_ != nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (ok) {
            static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
            ok = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                   &vtable, this, nullptr, nullptr) > 0;
            GVariant* owned = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 reply = 0;
            if (owned) g_variant_get(owned, "(u)", &reply), g_variant_unref(owned);
            ok = ok && reply == 1;  // primary owner
        }
        ready.set_value(ok);
        if (ok) g_main_loop_run(loop_);
        if (connection_) g_object_unref(connection_);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection* connection, const char* sender, const char*, const char*, const char*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInPortal*>(data);
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", nullptr, &options);
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string caller = std::string(sender).substr(1);
        for (char& c : caller)
            if (c == '.') c = '_';
        std::string request = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        if (!self->response_) return;  // a portal that never answers
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_dbus_connection_emit_signal(connection, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", *self->response_, &results), nullptr);
    }

    std::optional<unsigned> response_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    bool owned_ = false;
};

TEST(PortalScreenshot, TheWaitEndsAtItsDeadlineOrAtTheAnswer) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    const std::string address = g_test_dbus_get_bus_address(bus);
    struct {
        const char* name;
        std::optional<unsigned> response;
        const char* error;
    } cases[] = {
        {"never answers", std::nullopt, "the screenshot portal did not answer"},
        {"refuses", 1u, "the screenshot was refused"},
        {"fails", 2u, "the desktop could not take the screenshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPortal portal(address, c.response);
        ASSERT_TRUE(portal.owned());
        const auto start = std::chrono::steady_clock::now();
        // On a thread of its own: a wait that never ends must not hold up the test run.
        auto shot = std::make_shared<std::promise<Outcome<RgbaImage>>>();
        auto result = shot->get_future();
        std::thread([shot] { shot->set_value(portal_screenshot(400ms)); }).detach();
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the wait never ended";
        const auto waited = std::chrono::steady_clock::now() - start;
        auto outcome = result.get();
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.error, c.error);
        if (c.response) {
            EXPECT_LT(waited, 400ms);  // the answer ends the wait
        } else {
            EXPECT_GE(waited, 400ms);
        }
    }
    g_test_dbus_stop(bus);
    g_object_unref(bus);
}

// What the permission store keeps for programs outside a sandbox (the id "") after GNOME asked.
TEST(PortalScreenshot, TheStoredPermissionOfProgramsOutsideASandbox) {
    struct Case {
        const char* reply;
        std::optional<bool> stored;
    } cases[] = {
        {"({'': ['yes']}, <byte 0>)", true},
        {"({'': ['no'], 'org.example.Other': ['yes']}, <byte 0>)", false},
        {"({'org.example.Other': ['no']}, <byte 0>)", std::nullopt},  // not asked yet
        {"(@a{sas} {}, <byte 0>)", std::nullopt},
        {"({'': @as []}, <byte 0>)", std::nullopt},
        {"({'': ['ask']}, <byte 0>)", std::nullopt},
        {"('not a table',)", std::nullopt},
    };
    for (const auto& c : cases) {
        GVariant* reply = g_variant_ref_sink(g_variant_new_parsed(c.reply));
        EXPECT_EQ(screenshot_permission_from_lookup(reply), c.stored) << c.reply;
        g_variant_unref(reply);
    }
    EXPECT_EQ(screenshot_permission_from_lookup(nullptr), std::nullopt);
}

}  // namespace
}  // namespace vistrel
