/*
 * Parses the URL with GLib and compares its scheme and host with fixed words, so text that does
 * not parse is no sign-in link.
 */
#include "platform/deep_link.hpp"

#include <glib.h>

#include <string>

namespace vistrel {

bool is_auth_link(std::string_view url) {
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_QUERY), nullptr);
    if (!uri) return false;
    const bool auth = g_strcmp0(g_uri_get_scheme(uri), "vistrel") == 0 && g_strcmp0(g_uri_get_host(uri), "auth") == 0;
    g_uri_unref(uri);
    return auth;
}

}  // namespace vistrel
