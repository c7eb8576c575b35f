// The pages' scheme, vistrel://app/, served from the pages compiled in; and what a page may
// navigate to: nothing outside the scheme, a web link the user followed opening in the browser.
#include <cstring>
#include <string>
#include <string_view>

#include "shell/gtk_shell.hpp"
#include "shell/page_assets.hpp"
#include "shell/page_scheme.hpp"
#include "shell/web_window.hpp"
#include "util/log.hpp"

namespace vistrel {

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    if (std::string_view(uri).starts_with(kAppOrigin)) {
        path = std::string(uri).substr(std::strlen(kAppOrigin));
        // The query and fragment are cut before decoding, so an escaped %3F stays part of the file
        // name. "index.html?x=1#top" becomes "index.html".
        path = path.substr(0, path.find_first_of("?#"));
        // Decoding comes before the lookup, so its path check sees "%2e%2e" as "..". A malformed
        // escape or an escaped NUL gives null here and ends as not found.
        if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
            path = decoded;
            g_free(decoded);
        } else {
            path.clear();
        }
    }
    // An empty path stands for a foreign address, a failed decoding or the bare origin; each of
    // them gets the not-found error.
    auto asset = path.empty() ? std::nullopt : find_page_asset(path);
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Copies the bytes, since WebKit may read the stream after this function has returned and the
    // asset is gone.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    // Makes the page engine keep to the declared type, so the ending table in page_assets.cpp
    // decides whether a script or style sheet is accepted.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps what it needs, so only the references made here are dropped.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // Other decisions, such as those about responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigation within a window qualifies; a request for a new window is refused below even
    // for an address of our own.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(kAppOrigin)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing else is shown inside our windows; a web link the user followed opens in the browser.
    webkit_policy_decision_ignore(decision);
    // Other schemes, such as mailto:, are dropped without a message.
    bool web = uri.starts_with("https://") || uri.starts_with("http://");
    // Without a user gesture nothing opens, so a page's script cannot launch the browser by
    // itself.
    if (web && webkit_navigation_action_is_user_gesture(action)) {
        if (auto err = w->shell->open_url(uri)) log_line("[Vistrel] cannot open link: " + *err);
    }
    // Tells WebKit that the decision has been made here, whether or not the link could be opened.
    return TRUE;
}

}  // namespace vistrel
