// The one web context of every page: its memory watch, its cache, WebKit's sandbox, the pages'
// scheme.
#include "platform/linux/web_sandbox.hpp"
#include "shell/gtk_shell.hpp"
#include "util/log.hpp"

namespace vistrel {

namespace {

constexpr double kMemoryPollSeconds = 300;

// The web processes render Markdown that a model steered: they run in WebKit's sandbox (none of
// the user's files, no network of their own). The pages need no folder in it: they come from
// the app's own scheme, served from this process. Where the system cannot make the sandbox, the
// pages would never load inside it: they run without it, and the log says so.
void turn_on_web_sandbox(WebKitWebContext* context) {
    if (const Outcome<void> usable = web_sandbox_usable(); !usable) {
        log_line("[Vistrel] the pages run without WebKit's sandbox: " + usable.error);
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace

// Made with the first window.
WebKitWebContext* GtkShell::web_context() {
    if (context_) return context_;
    // The web processes watch their own memory, seldom: with WebKit's system-wide monitor
    // turned off at start, nothing wakes a program that waits in the tray.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // Our pages come from memory: no cache of pages, resources or spare processes to keep.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    turn_on_web_sandbox(context_);  // before the first web process starts
    webkit_web_context_register_uri_scheme(context_, "vistrel", on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "vistrel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vistrel");
    return context_;
}

}  // namespace vistrel
