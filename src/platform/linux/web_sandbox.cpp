#include "platform/linux/web_sandbox.hpp"

#include <glib.h>

namespace vistrel {

std::optional<std::string> web_sandbox_unavailable(const std::string& bubblewrap) {
    if (!g_file_test(bubblewrap.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return bubblewrap + " is not installed";
    // The namespaces WebKit's launcher asks for, around a program that does nothing.
    const gchar* argv[] = {bubblewrap.c_str(), "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                           "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net",
                           "--unshare-cgroup-try", "--die-with-parent", "true", nullptr};
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                  nullptr, nullptr, &err, &status, &error);
    std::optional<std::string> reason;
    if (!ran) {
        reason = error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        std::string said = err ? g_strstrip(err) : "";
        reason = "bubblewrap failed" + (said.empty() ? std::string() : ": " + said);
    }
    g_free(err);
    return reason;
}

}  // namespace vistrel
