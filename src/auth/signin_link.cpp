/*
 * Turns a sign-in link into the tokens it carries. parse_signin_link gets the query from
 * encoded_query, which has GLib check the link, then cuts it into pairs and decodes each name and
 * value on its own. The query stays percent-encoded until it is cut, so an encoded "&" or "="
 * inside a value can't split a pair. Failures come back as an Outcome with fixed wording.
 */
#include "auth/signin_link.hpp"

#include <glib.h>

#include "util/text.hpp"

namespace vistrel {
namespace {

// The -1 lets form_decode test both digits of an escape before it consumes any of them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One name or value of a form-encoded query: "+" is a space, "%XX" a byte (a malformed escape
// stays as it is), the bytes read as UTF-8 with invalid sequences replaced.
std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The extra step of 2 and the loop's own
            // step pass the whole escape; a "%4" at the end fails the length test and is copied as
            // it is.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Decoded only once all bytes are gathered, because one character may span several escapes, as
    // "%C3%A9" does.
    return Utf8StreamDecoder::lossy(bytes);
}

std::string url_error_text(const GError* error) {
    // The error is null when GLib accepted the text but encoded_query refused it for a NUL byte.
    if (!error || error->domain != G_URI_ERROR) return "invalid URL";
    switch (error->code) {
        case G_URI_ERROR_BAD_SCHEME: return "invalid scheme";
        case G_URI_ERROR_BAD_USER:
        case G_URI_ERROR_BAD_PASSWORD:
        case G_URI_ERROR_BAD_AUTH_PARAMS: return "invalid user information";
        case G_URI_ERROR_BAD_HOST: return "invalid host";
        case G_URI_ERROR_BAD_PORT: return "invalid port number";
        case G_URI_ERROR_BAD_PATH: return "invalid path";
        case G_URI_ERROR_BAD_QUERY: return "invalid query";
        case G_URI_ERROR_BAD_FRAGMENT: return "invalid fragment";
        default: return "relative URL without a base";
    }
}

// The link's query, still encoded; the error text when the link is no URL.
Outcome<std::string> encoded_query(std::string_view url) {
    const std::string text = trim(url);
    GError* error = nullptr;
    GUri* uri =
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &error);
    // GLib reads only up to the first NUL, so without the second test a link would be judged by
    // its beginning alone. In that case `uri` is set and `error` is not, hence the separate
    // releases below.
    if (!uri || text.find('\0') != std::string::npos) {
        std::string message = "Not a valid URL: " + url_error_text(error);
        if (error) g_error_free(error);
        if (uri) g_uri_unref(uri);
        return Outcome<std::string>::fail(std::move(message));
    }
    const char* query = g_uri_get_query(uri);
    // The query belongs to `uri`, so it is copied before the unref. A link without a query gives
    // an empty text, which later fails for its missing tokens.
    std::string out = query ? query : "";
    g_uri_unref(uri);
    return Outcome<std::string>::ok(std::move(out));
}

}  // namespace

Outcome<SigninLink> parse_signin_link(std::string_view url) {
    auto query = encoded_query(url);
    if (!query) return Outcome<SigninLink>::fail(std::move(query.error));
    const std::string_view pairs = *query.value;

    std::optional<std::string> id_token, refresh_token, state;
    std::size_t pos = 0;
    // For "a=1&b=2" (size 7), `pos` goes 0, 4, 8 and the loop ends. After a trailing "&" it equals
    // the size, which yields one empty pair that is skipped.
    while (pos <= pairs.size()) {
        std::size_t amp = pairs.find('&', pos);
        if (amp == std::string_view::npos) amp = pairs.size();
        const std::string_view pair = pairs.substr(pos, amp - pos);
        pos = amp + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        // Without "=", `eq` is npos and the whole pair becomes the name, with an empty value.
        const std::string name = form_decode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        if (name == "id_token")
            id_token = std::move(value);
        else if (name == "refresh_token")
            refresh_token = std::move(value);
        else if (name == "state")
            state = std::move(value);
    }
    if (!id_token || !refresh_token) return Outcome<SigninLink>::fail("URL is missing id_token or refresh_token.");
    return Outcome<SigninLink>::ok({std::move(*id_token), std::move(*refresh_token), std::move(state)});
}

}  // namespace vistrel
