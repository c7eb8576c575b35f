/*
 * Checks a URL with GLib, then launches the default application for it, returning GLib's message
 * on failure.
 */
#include "platform/url_opener.hpp"

#include <gio/gio.h>

#include <string>

namespace vistrel {

Outcome<void> open_url_in_default_handler(std::string_view url) {
    // GLib needs a terminating null, which a string_view does not promise.
    std::string text(url);
    GError* error = nullptr;
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, &error)) {
        // Copied first, because freeing the error frees its text.
        std::string message = error->message;
        g_error_free(error);
        return Outcome<void>::fail(std::move(message));
    }
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no application can open this address";
        if (error) g_error_free(error);
        return Outcome<void>::fail(std::move(message));
    }
    return Outcome<void>::ok();
}

}  // namespace vistrel
