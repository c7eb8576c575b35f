/*
 * Gets KWin's window list by having KWin run a script that calls back over the session bus. One
 * run writes the script to a private file, exports an object to receive the report, loads and
 * starts the script, then serves that object until the report arrives or the wait ends. The
 * callback and the waiting code share a Reception, which holds the only sender accepted and the
 * text received. The file and the object are removed by their destructors, the script by an
 * explicit unload.
 */
#include "platform/linux/wayland/kwin_windows.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/session_bus.hpp"
#include "records/decode.hpp"
#include "util/embedded.hpp"

namespace vistrel {

const std::vector<EmbeddedFile>& embedded_kwin_script();  // generated (cmake/embed.cmake)

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";
constexpr const char* kScript = "org.kde.kwin.Script";
// The interface and method names here have to match what the script calls.
constexpr const char* kReportXml =
    "<node><interface name='com.corvanta.Vistrel.WindowReport'>"
    "<method name='Report'><arg type='s' name='report' direction='in'/></method>"
    "</interface></node>";
constexpr int kCallMs = 1000;

// Counts runs in this process; atomic, so two threads never get the same number.
std::atomic<unsigned> g_runs{0};

// The script in a file of its own that only this user may read, removed when this goes.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& script) {
        // mkstemps replaces the six X's with a unique part; the 3 passed below is the length of
        // the ".js" that follows them.
        std::string name = std::string(g_get_user_runtime_dir()) + "/vistrel-kwin-XXXXXX.js";
        int fd = mkstemps(name.data(), 3);  // mode 600
        if (fd < 0) return;
        path_ = name;
        std::string_view rest = script;
        while (!rest.empty()) {
            // write may take only part of the text, so the loop goes on with what is left; an
            // error leaves `rest` non-empty.
            ssize_t n = write(fd, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // A short write or a failed close removes the file, so KWin is never given half a script.
        // The emptied path makes ok() false and leaves the destructor nothing to remove.
        if (close(fd) != 0 || !rest.empty()) {
            unlink(path_.c_str());
            path_.clear();
        }
    }
    ~ScriptFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Filled by on_report and read by kwin_window_report; it has to outlive the ReportObject that
// points to it.
struct Reception {
    std::string kwin;  // KWin's unique name: no one else may report
    std::optional<std::string> report;
};

void on_report(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
    auto* reception = static_cast<Reception*>(data);
    // The sender is the unique name the bus itself assigns to a connection, so it is compared with
    // the owner of KWin's name found before the run.
    if (!sender || reception->kwin != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "only KWin reports here");
        return;
    }
    const char* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    // Copies the text, which belongs to the call's parameters. A further report in the same run
    // would replace it.
    reception->report = text;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// An object on the bus, answered on a context of this thread's own while it exists.
class ReportObject {
public:
    ReportObject(GDBusConnection* bus, const std::string& path, Reception& reception) : bus_(bus) {
        // GDBus delivers an object's calls on the context that is the thread's default when the
        // object is registered, so the push has to come before the registration.
        g_main_context_push_thread_default(context_);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReportXml, nullptr);
        static const GDBusInterfaceVTable vtable{on_report, nullptr, nullptr, {}};
        id_ = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, &reception, nullptr,
                                                nullptr);
        g_dbus_node_info_unref(node);
    }
    ~ReportObject() {
        // An id of 0 means the registration failed and there is nothing to take back. The context
        // is popped after that, on the thread that pushed it.
        if (id_) g_dbus_connection_unregister_object(bus_, id_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ReportObject(const ReportObject&) = delete;
    ReportObject& operator=(const ReportObject&) = delete;

    bool ok() const { return id_ != 0; }

    // Answers calls until `done` says so or `wait` has passed.
    void serve_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
        iterate_until(context_, done, wait);
    }

private:
    GDBusConnection* bus_;
    GMainContext* context_ = g_main_context_new();
    guint id_ = 0;
};

Outcome<int> load_script(GDBusConnection* bus, const std::string& file, const std::string& plugin) {
    const BusMethod load{kKWin, "/Scripting", kScripting, "loadScript"};
    auto loaded =
        call_bus_method(bus, load, g_variant_new("(ss)", file.c_str(), plugin.c_str()), G_VARIANT_TYPE("(i)"), kCallMs);
    if (!loaded) return Outcome<int>::fail("KWin does not load scripts: " + loaded.error);
    int id = -1;
    g_variant_get(loaded.value->get(), "(i)", &id);
    // The call can succeed and still return a negative id, which counts as a failure to load.
    if (id < 0) return Outcome<int>::fail("KWin did not load the window script");
    return Outcome<int>::ok(id);
}

// KWin 6 keeps a loaded script at /Scripting/Script<id>, KWin 5 at /<id>.
Outcome<void> run_script(GDBusConnection* bus, int id) {
    std::string why;
    // For id 7 this tries /Scripting/Script7, then /7. If both fail, the error of the second is
    // the one reported.
    for (const std::string& path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
        auto ran = call_bus_method(bus, {kKWin, path.c_str(), kScript, "run"}, nullptr, nullptr, kCallMs);
        if (ran) return Outcome<void>::ok();
        why = ran.error;
    }
    return Outcome<void>::fail("KWin did not run the window script: " + why);
}

// The result is dropped: the caller's outcome is already decided by the report or the earlier
// error.
void unload_script(GDBusConnection* bus, const std::string& plugin) {
    (void)call_bus_method(bus, {kKWin, "/Scripting", kScripting, "unloadScript"}, g_variant_new("(s)", plugin.c_str()),
                          nullptr, kCallMs);
}

}  // namespace

bool kwin_running() {
    auto bus = session_bus();
    return bus && bus_name_owner(bus.value->get(), kKWin).has_value();
}

std::string kwin_report_script(std::string_view service, std::string_view path) {
    auto body = find_embedded(embedded_kwin_script(), "kwin_window_report.js");
    // Dumping the values as JSON gives quoted and escaped literals that the script can read as
    // strings.
    return "var REPORT_SERVICE = " + Json(std::string(service)).dump() +
        ", REPORT_PATH = " + Json(std::string(path)).dump() + ";\n" + std::string(body.value_or(""));
}

Outcome<std::string> kwin_window_report(std::chrono::milliseconds wait) {
    using R = Outcome<std::string>;
    auto bus = session_bus();
    if (!bus) return R::fail(bus.error);
    GDBusConnection* connection = bus.value->get();
    Reception reception;
    // The unique name behind org.kde.KWin is what on_report checks senders against.
    if (auto owner = bus_name_owner(connection, kKWin))
        reception.kwin = *owner;
    else
        return R::fail("KWin is not running");

    // The first run of process 4321 gives "4321_1". The underscore matters because a D-Bus object
    // path allows no hyphen.
    const std::string run = std::to_string(getpid()) + "_" + std::to_string(++g_runs);
    const std::string path = "/com/corvanta/Vistrel/WindowReport/r" + run;
    const std::string plugin = "vistrel-windows-" + run;
    ScriptFile file(kwin_report_script(g_dbus_connection_get_unique_name(connection), path));
    if (!file.ok()) return R::fail("cannot write the window script");
    // Exported before the script is loaded, so the object is there when the script calls it.
    // Declared after `reception`, it is also destroyed before it.
    ReportObject object(connection, path, reception);
    if (!object.ok()) return R::fail("cannot receive the window report");

    auto id = load_script(connection, file.path(), plugin);
    if (!id) return R::fail(id.error);
    auto ran = run_script(connection, *id.value);
    if (ran) object.serve_until([&] { return reception.report.has_value(); }, wait);
    // Unloads before looking at the results, so a script that failed to run or never reported does
    // not stay in KWin.
    unload_script(connection, plugin);
    if (!ran) return R::fail(ran.error);
    if (!reception.report) return R::fail("KWin did not report its windows");
    return R::ok(std::move(*reception.report));
}

}  // namespace vistrel
