// `vistrel`: a small launcher that hands what a running instance can take straight to it, and
// otherwise loads the application (GTK, WebKit and the rest, about 200 libraries) and runs it.
// `vistrel --toggle-overlay` is what a desktop's key binding runs: with the instance in the tray it
// costs one D-Bus call instead of loading the whole application first, so the overlay's pointer
// catcher is up before the user's hand has started to circle.
#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "state/data_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "vistrel-app.so";
constexpr int kActivateTimeoutMs = 5000;

// GApplication's object path for the bundle id: "com.corvanta.vistrel" -> "/com/corvanta/vistrel".
std::string application_object_path() {
    std::string path = std::string("/") + vistrel::kBundleId;
    for (char& c : path)
        if (c == '.') c = '/';
    return path;
}

bool instance_not_running(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// Activates the running instance's "toggle-overlay" action as GApplication's own remote call
// would. Nothing when no instance runs (the application then starts and opens the overlay itself).
std::optional<int> toggle_running_instance() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    GVariant* parameters =
        g_variant_new("(s@av@a{sv})", "toggle-overlay", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, vistrel::kBundleId, application_object_path().c_str(),
                                                  "org.gtk.Actions", "Activate", parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, &error);
    std::optional<int> status;
    if (reply) {
        g_variant_unref(reply);
        status = 0;
    } else if (!instance_not_running(error)) {
        // The call reached a running instance that did not answer in time (or answered with an
        // error): starting a second program would only hand it the same toggle again.
        std::fprintf(stderr, "vistrel: the running instance did not take the toggle: %s\n", error->message);
        status = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? 0 : 1;
    }
    if (error) g_error_free(error);
    g_object_unref(bus);
    return status;
}

// Where the application module is: beside this program in a build folder, or in the package's
// private library folder.
std::optional<fs::path> find_module() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const fs::path& dir : {self.parent_path(), self.parent_path() / VISTREL_MODULE_DIR_FROM_BIN}) {
        fs::path candidate = dir / kModuleName;
        if (fs::exists(candidate, ec)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

int run_application(int argc, char** argv) {
    auto module = find_module();
    if (!module) {
        std::fprintf(stderr, "vistrel: the application module %s is missing beside this program\n", kModuleName);
        return 1;
    }
    void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "vistrel: cannot load %s: %s\n", module->c_str(), dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "vistrel_application_main"));
    if (!entry) {
        std::fprintf(stderr, "vistrel: %s has no entry: %s\n", module->c_str(), dlerror());
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--toggle-overlay") == 0) {
        if (auto status = toggle_running_instance()) return *status;
    }
    return run_application(argc, argv);
}
