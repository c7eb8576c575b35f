/*
 * Finds out whether bubblewrap can create its namespaces by running it once around a trivial
 * command and judging the exit status. The call blocks until that command has ended. What
 * bubblewrap writes to its error output becomes the reason in the failure.
 */
#include "platform/linux/web_sandbox.hpp"

#include <glib.h>

namespace vistrel {

Outcome<void> web_sandbox_usable(const std::string& bubblewrap) {
    if (!g_file_test(bubblewrap.c_str(), G_FILE_TEST_IS_EXECUTABLE))
        return Outcome<void>::fail(bubblewrap + " is not installed");
    // The namespaces WebKit's launcher asks for, around a program that does nothing.
    const gchar* argv[] = {bubblewrap.c_str(),
                           "--ro-bind",
                           "/",
                           "/",
                           "--dev",
                           "/dev",
                           "--proc",
                           "/proc",
                           "--unshare-pid",
                           "--unshare-ipc",
                           "--unshare-uts",
                           "--unshare-net",
                           "--unshare-cgroup-try",
                           "--die-with-parent",
                           "true",
                           nullptr};
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // The environment is inherited and only the error output is collected. A true result means
    // just that the program was started and waited for; how it ended is in the status.
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                  nullptr, nullptr, &err, &status, &error);
    Outcome<void> usable = Outcome<void>::ok();
    if (!ran) {
        // GLib sets the error only when the call itself fails, so it is read and freed in this
        // branch alone.
        usable = Outcome<void>::fail(error->message);
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        // The text is trimmed in place and then copied, so the original pointer can still be freed
        // below.
        std::string said = err ? g_strstrip(err) : "";
        usable = Outcome<void>::fail("bubblewrap failed" + (said.empty() ? std::string() : ": " + said));
    }
    g_free(err);
    return usable;
}

}  // namespace vistrel
