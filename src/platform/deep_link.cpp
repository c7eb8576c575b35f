#include "platform/deep_link.hpp"

#include <glib.h>

namespace vistrel {

std::optional<AuthLink> parse_auth_link(std::string_view url) {
    std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_QUERY), nullptr);
    if (!uri) return std::nullopt;
    std::optional<AuthLink> result;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* query = g_uri_get_query(uri);
    if (scheme && g_strcmp0(scheme, "vistrel") == 0 && g_strcmp0(host, "auth") == 0 && query) {
        std::optional<std::string> id, refresh, state;
        GUriParamsIter iter;
        g_uri_params_iter_init(&iter, query, -1, "&", G_URI_PARAMS_WWW_FORM);
        char* key = nullptr;
        char* value = nullptr;
        while (g_uri_params_iter_next(&iter, &key, &value, nullptr)) {
            if (g_strcmp0(key, "id_token") == 0) id = value ? value : "";
            else if (g_strcmp0(key, "refresh_token") == 0) refresh = value ? value : "";
            else if (g_strcmp0(key, "state") == 0) state = value ? value : "";
            g_free(key);
            g_free(value);
        }
        if (id && refresh) result = AuthLink{*id, *refresh, state};
    }
    g_uri_unref(uri);
    return result;
}

}  // namespace vistrel
