// The D-Bus round trips that tell Vistrel the windows of KDE Plasma, GNOME and any desktop with
// an accessibility bus, against stand-ins for KWin, GNOME Shell and the accessibility registry on
// a private session bus (GTestDBus): the exact calls, who may answer, and what becomes of it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "platform/linux/atspi_focus.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/wayland/gnome_windows.hpp"
#include "platform/linux/wayland/kwin_windows.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

// A file that cannot be read gives an empty string, not an error.
std::string recorded(const char* name) {
    return read_text_file(std::filesystem::path(VISTREL_TEST_DATA) / "window_reports" / name).value_or("");
}

// One object a stand-in serves: one interface, its methods answered by `call`, its properties by
// `property`.
struct FakeObject {
    std::string path;
    std::string interface_xml;
    // Runs on the peer's thread and has to answer the invocation it gets, or the caller waits
    // until its timeout.
    std::function<void(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation*)> call;
    // May stay empty for an object whose XML declares no property, as GDBus refuses such reads
    // before asking.
    std::function<GVariant*(const char* property)> property;
};

// A program on the test bus with names and objects of its own, answering on a thread of its own.
class FakePeer {
public:
    explicit FakePeer(std::vector<std::string> names = {}) {
        GError* error = nullptr;
        // A connection of its own rather than the process-wide shared one, so that each peer has
        // its own unique name on the bus and receivers can tell the senders apart, although all
        // run in one process.
        connection_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) throw std::runtime_error(error->message);
        for (const auto& name : names) {
            // Names are requested synchronously and before the thread starts, so a test need not
            // wait for them after construction. A failed call throws.
            auto owned = call_bus_method(
                connection_, {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName"},
                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), 2000);
            if (!owned) throw std::runtime_error(owned.error);
        }
        thread_ = std::thread([this] {
            // GDBus delivers an object's calls to the context that was the thread default when the
            // object was registered. Making it the default here is what brings the calls to this
            // thread.
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~FakePeer() {
        later([this] { g_main_loop_quit(loop_); });  // once it runs: a quit before the run would be lost
        // After the join no handler can be running, so the objects and the connection can be taken
        // down from the destroying thread.
        thread_.join();
        for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
        // Closing the connection also makes the bus release the names it owned.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    GDBusConnection* connection() const { return connection_; }
    std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_); }

    // Serves `object` from the peer's thread; callable from any thread, its handlers included.
    void serve(FakeObject object) {
        // A handler already runs on the peer's thread. Queueing the work and waiting for it there
        // would block the very thread that has to do it, so the object is registered directly.
        // FakeKWin::load depends on this.
        if (g_main_context_is_owner(context_)) return register_object(std::move(object));
        std::promise<void> done;
        // Capturing locals by reference works only because this function waits below until the
        // work is done.
        later([&] {
            register_object(std::move(object));
            done.set_value();
        });
        // Once this returns the object is registered, so a call made right afterwards finds it.
        done.get_future().wait();
    }

    // Runs `work` on the peer's thread.
    void later(std::function<void()> work) {
        // The work may run after this function has returned, so it is moved to the heap. The
        // destroy callback frees it, whether or not it ran.
        auto* box = new std::function<void()>(std::move(work));
        // GLib queues the work when called from another thread, but runs it at once, inside this
        // call, when the peer's own thread is the caller.
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Makes the work run once; any other answer would have GLib call it again.
                return G_SOURCE_REMOVE;
            },
            box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

private:
    // On the peer's thread, whose context then answers the object's calls.
    void register_object(FakeObject object) {
        // A list keeps its elements in place as it grows. GDBus holds the address of this one as
        // user data, which a growing vector would invalidate.
        objects_.push_back(std::move(object));
        FakeObject* o = &objects_.back();
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(o->interface_xml.c_str(), nullptr);
        // No setter is given, so properties can only be read.
        static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
        // Only the first interface of the XML is registered, which is the one method_xml() writes.
        // The id is kept for the destructor.
        registrations_.push_back(g_dbus_connection_register_object(connection_, o->path.c_str(), node->interfaces[0],
                                                                   &vtable, o, nullptr, nullptr));
        // The registration holds its own reference to the interface description, so the parsed
        // node can go.
        g_dbus_node_info_unref(node);
    }

    // The user data is the FakeObject that register_object() passed, so one table of callbacks
    // serves every object.
    static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<FakeObject*>(data)->call(sender, method, parameters, invocation);
    }
    static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                            gpointer data) {
        return static_cast<FakeObject*>(data)->property(property);
    }

    // Declared before the loop, whose initialiser uses it.
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    std::list<FakeObject> objects_;
    std::vector<guint> registrations_;
    std::thread thread_;
};

// GDBus answers only what the XML declares: a method left out here fails with an error before it
// reaches the object's handler.
std::string method_xml(const char* interface, const char* methods) {
    return std::string("<node><interface name='") + interface + "'>" + methods + "</interface></node>";
}

class DesktopServices : public ::testing::Test {
protected:
    // Starting the bus also sets DBUS_SESSION_BUS_ADDRESS, which FakePeer reads, so peers can only
    // be made once this has run. Those local to a test body are gone again before TearDown stops
    // the bus.
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    GTestDBus* bus_ = nullptr;
};

// ---- KWin ----

enum class KWinVersion { five, six, silent };

// KWin's scripting interface as KWin 5 or 6 offers it: the loaded script runs when asked, reads
// where to report from its first line and reports the recorded answer. Before it, another program
// tries to report too.
class FakeKWin {
public:
    explicit FakeKWin(KWinVersion version) : version_(version), kwin_(std::vector<std::string>{"org.kde.KWin"}) {
        kwin_.serve({"/Scripting",
                     method_xml("org.kde.kwin.Scripting",
                                "<method name='loadScript'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                "<arg type='i' direction='out'/></method>"
                                "<method name='unloadScript'><arg type='s' direction='in'/>"
                                "<arg type='b' direction='out'/></method>"),
                     [this](const char*, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                         // The XML above declares just these two methods, so whatever is not
                         // loadScript is unloadScript.
                         if (std::string(method) == "loadScript")
                             load(parameters, invocation);
                         else
                             unload(parameters, invocation);
                     },
                     {}});
    }

    struct Seen {
        std::string file, plugin, script, unloaded_plugin;
        mode_t mode = 0;
        std::optional<std::string> impostor_error;
    };
    // Returns a copy taken under the lock, because the handlers write on the peer's thread while
    // the test reads on its own.
    Seen seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void load(GVariant* parameters, GDBusMethodInvocation* invocation) {
        const char *file = nullptr, *plugin = nullptr;
        // The "&s" format lends pointers into the parameters instead of copying, so both texts are
        // copied into seen_ below.
        g_variant_get(parameters, "(&s&s)", &file, &plugin);
        struct stat st {};
        {
            std::lock_guard lock(mutex_);
            seen_.file = file;
            seen_.plugin = plugin;
            // The script has to be read during this call: its file is expected to be gone once the
            // script has run.
            seen_.script = read_text_file(file).value_or("");
            // The mask keeps the permission bits and drops the file type, so a private regular
            // file compares equal to 0600.
            if (stat(file, &st) == 0) seen_.mode = st.st_mode & 07777;
        }
        const int id = 3;
        // Both paths carry the id returned below: for id 3, "/3" with KWin 5 and
        // "/Scripting/Script3" otherwise.
        const std::string path = version_ == KWinVersion::five ? "/3" : "/Scripting/Script3";
        // The script object must exist before the id is returned, since the caller may ask it to
        // run as soon as it knows the id.
        kwin_.serve({path,
                     method_xml("org.kde.kwin.Script", "<method name='run'/>"),
                     [this](const char*, const char*, GVariant*, GDBusMethodInvocation* invocation) {
                         // Run is answered before the report is made. Otherwise the caller would
                         // still be waiting for this reply while the report waited for the caller.
                         g_dbus_method_invocation_return_value(invocation, nullptr);
                         // The silent variant stops here: the script counts as run, but no report
                         // follows.
                         if (version_ != KWinVersion::silent) kwin_.later([this] { report(); });
                     },
                     {}});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", id));
    }

    void unload(GVariant* parameters, GDBusMethodInvocation* invocation) {
        const char* plugin = nullptr;
        g_variant_get(parameters, "(&s)", &plugin);
        {
            std::lock_guard lock(mutex_);
            seen_.unloaded_plugin = plugin;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
    }

    // As the script would: callDBus(REPORT_SERVICE, REPORT_PATH, ..., "Report", json).
    void report() {
        std::smatch where;
        // seen() releases the lock before returning, so the mutex is not held during the bus calls
        // below and can be taken again for the result.
        std::string script = seen().script;
        // Captures the service name and the object path the script was told to report to. A script
        // that starts differently fails the test.
        static const std::regex first_line(R"re(^var REPORT_SERVICE = "([^"]+)", REPORT_PATH = "([^"]+)";)re");
        ASSERT_TRUE(std::regex_search(script, where, first_line));
        const std::string service = where[1], path = where[2];
        // Sends the same call from whichever connection is given, so the two attempts differ only
        // in who the sender is.
        auto to_report = [&](GDBusConnection* from) {
            return call_bus_method(from, {service.c_str(), path.c_str(), "com.corvanta.Vistrel.WindowReport", "Report"},
                                   g_variant_new("(s)", recorded("kwin6.json").c_str()), nullptr, 2000);
        };
        // Answered while the Vistrel side waits for the report: it refuses anyone but KWin.
        FakePeer other;
        // The impostor goes first, because KWin's own report would end the wait and with it the
        // chance to see the refusal.
        auto refused = to_report(other.connection());
        {
            std::lock_guard lock(mutex_);
            // "accepted" matches no expected text, so a report taken from the impostor fails the
            // comparison in the test.
            seen_.impostor_error = refused ? "accepted" : refused.error;
        }
        (void)to_report(kwin_.connection());
    }

    KWinVersion version_;
    // Guards seen_, which the peer's thread fills and the test's thread reads.
    std::mutex mutex_;
    Seen seen_;
    FakePeer kwin_;  // last: its thread stops before what its handlers use goes
};

class KWinReport : public DesktopServices, public ::testing::WithParamInterface<KWinVersion> {};

TEST_P(KWinReport, ScriptLoadedRunReportedAndUnloaded) {
    FakeKWin kwin(GetParam());
    EXPECT_TRUE(kwin_running());
    auto report = kwin_window_report();
    ASSERT_TRUE(report) << report.error;
    // The report has to come through exactly as KWin sent it, without being parsed or reshaped.
    EXPECT_EQ(*report.value, recorded("kwin6.json"));

    auto seen = kwin.seen();
    // Only the user may read or write the script while it lies on disk.
    EXPECT_EQ(seen.mode, 0600u);
    EXPECT_FALSE(std::filesystem::exists(seen.file));  // removed once run
    EXPECT_NE(seen.script.find("workspace.stackingOrder"), std::string::npos);
    // The script is unloaded under the same plugin name it was loaded with.
    EXPECT_EQ(seen.unloaded_plugin, seen.plugin);
    EXPECT_EQ(seen.impostor_error, "Report: only KWin reports here");
}

// The silent variant is left out, as this test expects a report; it has a test of its own below.
INSTANTIATE_TEST_SUITE_P(KWin5And6, KWinReport, ::testing::Values(KWinVersion::five, KWinVersion::six));

TEST_F(DesktopServices, KWinThatNeverReportsIsGivenUpAndTheScriptUnloaded) {
    FakeKWin kwin(KWinVersion::silent);
    // A short wait, since the whole of it passes before the call gives up.
    auto report = kwin_window_report(std::chrono::milliseconds(100));
    EXPECT_FALSE(report);
    EXPECT_EQ(report.error, "KWin did not report its windows");
    auto seen = kwin.seen();
    // The cleanup is due on failure too: the script is unloaded and its file removed although no
    // report came.
    EXPECT_EQ(seen.unloaded_plugin, seen.plugin);
    EXPECT_FALSE(std::filesystem::exists(seen.file));
}

TEST_F(DesktopServices, NoKWinNoGnomeShell) {
    EXPECT_FALSE(kwin_running());
    EXPECT_FALSE(gnome_shell_running());
    // The missing name is noticed up front and gets its own message, different from that of a KWin
    // that stays silent.
    EXPECT_EQ(kwin_window_report().error, "KWin is not running");
    EXPECT_EQ(gnome_window_report().error, "the Vistrel window list extension of GNOME Shell does not answer");
    EXPECT_EQ(gnome_window_extension_state(), GnomeExtensionState::no_gnome_shell);
}

// ---- GNOME Shell ----

TEST_F(DesktopServices, GnomeShellExtensionAnswersAndItsStateIsKnown) {
    FakePeer shell({"org.gnome.Shell"});
    std::string asked_uuid;
    shell.serve({"/org/gnome/Shell",
                 method_xml("org.gnome.Shell.Extensions",
                            "<method name='GetExtensionInfo'><arg type='s' direction='in'/>"
                            "<arg type='a{sv}' direction='out'/></method>"),
                 [&](const char*, const char*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                     const char* uuid = nullptr;
                     g_variant_get(parameters, "(&s)", &uuid);
                     asked_uuid = uuid;
                     // The state arrives as a floating-point number inside a variant, not as an
                     // integer, and 1.0 has to be understood as active.
                     g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("({'state': <1.0>},)"));
                 },
                 {}});
    EXPECT_TRUE(gnome_shell_running());
    // Installed but not loaded: the object is not there yet.
    EXPECT_EQ(gnome_window_report().error, "the Vistrel window list extension of GNOME Shell does not answer");

    // Adds the object to the peer that is already running, as if the extension had just been
    // loaded. serve() waits for the registration, so the next request finds it.
    shell.serve({"/com/corvanta/Vistrel/Windows",
                 method_xml("com.corvanta.Vistrel.Windows",
                            "<method name='Windows'><arg type='s' name='report' direction='out'/></method>"),
                 [](const char*, const char*, GVariant*, GDBusMethodInvocation* invocation) {
                     g_dbus_method_invocation_return_value(invocation,
                                                           g_variant_new("(s)", recorded("gnome.json").c_str()));
                 },
                 {}});
    auto report = gnome_window_report();
    ASSERT_TRUE(report) << report.error;
    EXPECT_EQ(*report.value, recorded("gnome.json"));
    EXPECT_EQ(gnome_window_extension_state(), GnomeExtensionState::active);
    // The state was asked for under the extension's full identifier.
    EXPECT_EQ(asked_uuid, "windows@vistrel.corvanta.com");
}

// ---- the accessibility bus ----

TEST_F(DesktopServices, AccessibilityBusActiveWindow) {
    // The test bus plays the accessibility bus as well: GetAddress below hands out this address,
    // so no second daemon is needed.
    const std::string address = g_test_dbus_get_bus_address(bus_);
    // The application owns no well-known name. Others reach it by its unique name, which the (so)
    // pairs below carry along with the object path.
    FakePeer application;
    const std::string app = application.unique_name();
    const std::string accessible =
        "<method name='GetChildren'><arg type='a(so)' direction='out'/></method>"
        "<method name='GetRole'><arg type='u' direction='out'/></method>"
        "<method name='GetState'><arg type='au' direction='out'/></method>"
        "<property name='Name' type='s' access='read'/>";
    struct Node {
        const char* path;
        const char* name;
        std::uint32_t role;
        bool active;
    };
    // The application's root, an inactive frame, an active panel (no top-level window) and the
    // active frame.
    static const Node nodes[] = {{"/org/a11y/atspi/accessible/root", "gedit", 75, false},
                                 {"/w/1", "Preferences", 23, false},
                                 {"/w/2", "Side panel", 39, true},
                                 {"/w/3", "notes.txt - gedit", 23, true}};
    for (const Node& node : nodes) {
        // Compares the text of the paths, as only the first node is the application's root.
        const bool root = std::string(node.path) == nodes[0].path;
        application.serve(
            {node.path, method_xml("org.a11y.atspi.Accessible", accessible.c_str()),
             [&, node, root](const char*, const char* method, GVariant*, GDBusMethodInvocation* invocation) {
                 std::string m = method;
                 if (m == "GetChildren") {
                     GVariantBuilder children;
                     // A node other than the root answers with an empty array, so a walk down the
                     // tree ends there.
                     g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
                     if (root)
                         for (const char* child : {"/w/1", "/w/2", "/w/3"})
                             g_variant_builder_add(&children, "(so)", app.c_str(), child);
                     // g_variant_new() consumes the builder, so it needs no clearing afterwards.
                     g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(so))", &children));
                 } else if (m == "GetRole") {
                     g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", node.role));
                 } else {
                     // STATE_ACTIVE is bit 1 of the first word; SHOWING (25) set on all.
                     std::uint32_t words[2] = {(1u << 25) | (node.active ? 2u : 0u), 0};
                     GVariant* states = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words, 2, 4);
                     // A tuple built by hand around the one array gives the "(au)" reply the
                     // method declares.
                     g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&states, 1));
                 }
             },
             [node](const char*) { return g_variant_new_string(node.name); }});
    }
    // One connection owns both names here, that of the bus launcher and that of the registry.
    FakePeer registry({"org.a11y.Bus", "org.a11y.atspi.Registry"});
    registry.serve({"/org/a11y/bus",
                    method_xml("org.a11y.Bus", "<method name='GetAddress'><arg type='s' direction='out'/></method>"),
                    [&](const char*, const char*, GVariant*, GDBusMethodInvocation* invocation) {
                        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", address.c_str()));
                    },
                    {}});
    // The handler does not look at the method name: whatever is asked, it answers with the list of
    // applications, which suits GetChildren only.
    registry.serve({"/org/a11y/atspi/accessible/root", method_xml("org.a11y.atspi.Accessible", accessible.c_str()),
                    [&](const char*, const char*, GVariant*, GDBusMethodInvocation* invocation) {
                        GVariantBuilder children;
                        g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
                        g_variant_builder_add(&children, "(so)", app.c_str(), "/org/a11y/atspi/accessible/root");
                        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(so))", &children));
                    },
                    [](const char*) { return g_variant_new_string("main"); }});

    // Of the three children only /w/3 qualifies: /w/1 is a frame but not active, and /w/2 is
    // active but not a frame. The application's name comes from its root, the title from the
    // frame.
    auto active = accessible_active_window();
    ASSERT_TRUE(active) << active.error;
    EXPECT_EQ(active.value->application, "gedit");
    EXPECT_EQ(active.value->title, "notes.txt - gedit");
    EXPECT_EQ(active.value->pid, static_cast<long>(getpid()));  // the stand-in runs in this process

    // No process has the id -1, so the window counts as another program's. With this process's own
    // id, the last check expects it to be marked as own.
    auto focused = accessibility_focused_window(-1);
    ASSERT_TRUE(focused) << focused.error;
    EXPECT_EQ(focused.value->owner, "gedit");
    EXPECT_EQ(focused.value->names, (std::vector<std::string>{"integration_tests"}));
    EXPECT_TRUE(accessibility_focused_window(static_cast<long>(getpid())).value->own);
}

TEST_F(DesktopServices, NoAccessibilityBus) {
    auto active = accessible_active_window();
    EXPECT_FALSE(active);
    // Only the start is compared, because the rest is the bus's own wording of the error.
    EXPECT_EQ(active.error.rfind("no accessibility bus: GetAddress: ", 0), 0u) << active.error;
}

}  // namespace
}  // namespace vistrel
