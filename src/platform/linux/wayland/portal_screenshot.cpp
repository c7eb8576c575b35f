/*
 * Takes a picture of the desktop through the portal on the session bus and reads back what the
 * user allowed. portal_screenshot() names the request in advance, subscribes to its Response,
 * makes the call and runs a private main context until on_response fills an Answer. The file the
 * answer points to is then read, removed and decoded to RGBA by decode_png. Of all this only the
 * last answer's refusal and a token counter outlive a call, both atomic because calls may come
 * from several threads.
 */
#include "platform/linux/wayland/portal_screenshot.hpp"

#include <gio/gio.h>
#include <spng.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "platform/linux/session_bus.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";

std::atomic<bool> g_refused{false};
std::atomic<unsigned> g_token{0};

// Filled by on_response. The response starts at 2, the portal's code for a request that ended some
// other way, so an unfilled Answer cannot pass for the success code 0.
struct Answer {
    bool done = false;
    unsigned response = 2;
    std::string uri;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
    const char* uri = nullptr;
    // The string still belongs to `results`, so it is copied before the unref. An answer without a
    // uri counts as done too and is turned down by portal_screenshot().
    if (g_variant_lookup(results, "uri", "&s", &uri)) answer->uri = uri;
    g_variant_unref(results);
    answer->done = true;
}

// spng reads from `bytes` without copying, so they must outlive the context. Its calls return 0 on
// success, hence a nonzero value is the failure. The output takes four bytes a pixel: 1920 by 1080
// needs 8294400.
Outcome<RgbaImage> decode_png(const std::string& bytes) {
    using R = Outcome<RgbaImage>;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) return R::fail("cannot read the portal's picture");
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &header) || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
        return R::fail("the portal's picture is not a PNG file");
    RgbaImage image;
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(size);
    if (int err = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return R::fail(std::string("the portal's picture cannot be decoded: ") + spng_strerror(err));
    return R::ok(std::move(image));
}

}  // namespace

// Asks for the interface's version property and looks only at whether an answer came, not at its
// value. Blocks for up to three seconds.
bool screenshot_portal_available() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kScreenshot, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

bool screenshot_portal_refused() { return g_refused.load(); }

// Takes a null reply, a wrong type and an empty list all as no answer stored. Only the first
// string counts: "yes" gives true, "no" gives false, and another word such as "ask" gives nothing.
std::optional<bool> screenshot_permission_from_lookup(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sas}v)"))) return std::nullopt;
    GVariant* permissions = g_variant_get_child_value(reply, 0);
    GVariant* answers = g_variant_lookup_value(permissions, "", G_VARIANT_TYPE_STRING_ARRAY);
    g_variant_unref(permissions);
    if (!answers) return std::nullopt;
    std::optional<bool> stored;
    if (g_variant_n_children(answers) > 0) {
        const char* answer = nullptr;
        g_variant_get_child(answers, 0, "&s", &answer);
        if (std::string(answer) == "yes") stored = true;
        if (std::string(answer) == "no") stored = false;
    }
    g_variant_unref(answers);
    return stored;
}

std::optional<bool> stored_screenshot_permission() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "Lookup", g_variant_new("(ss)", "screenshot", "screenshot"),
        G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    std::optional<bool> stored = screenshot_permission_from_lookup(reply);
    if (reply) g_variant_unref(reply);
    return stored;
}

Outcome<RgbaImage> portal_screenshot(std::chrono::milliseconds wait) {
    using R = Outcome<RgbaImage>;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        R failed = R::fail(std::string("no session bus: ") + error->message);
        g_error_free(error);
        return failed;
    }
    // The answer comes as a signal on a Request object whose path we name in advance.
    std::string sender = g_dbus_connection_get_unique_name(bus);
    std::string path_part = sender.substr(1);
    for (char& ch : path_part)
        if (ch == '.') ch = '_';
    std::string token = "vistrel_shot" + std::to_string(++g_token);
    // For the connection ":1.42" and the first call this ends in "/request/1_42/vistrel_shot1".
    // The counter gives each request its own path, so a late answer to an earlier one is not taken
    // for this one.
    std::string request = std::string(kPortalPath) + "/request/" + path_part + "/" + token;

    GMainContext* context = g_main_context_new();
    // GDBus delivers a signal in the context that was the thread's default when it was subscribed
    // to, so the push comes first. Subscribing before the call means a quick answer is not missed.
    g_main_context_push_thread_default(context);
    Answer answer;
    guint subscription =
        g_dbus_connection_signal_subscribe(bus, kPortal, "org.freedesktop.portal.Request", "Response", request.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kScreenshot, "Screenshot",
                                                  g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    std::string failure;
    if (!reply) {
        failure = std::string("the screenshot portal failed: ") + error->message;
        g_error_free(error);
    } else {
        g_variant_unref(reply);
        // The call's reply says only that the request was taken up; the picture comes with the
        // Response signal, for which `wait` is the limit.
        iterate_until(
            context, [&answer] { return answer.done; }, wait);
        if (!answer.done) failure = "the screenshot portal did not answer";
    }
    // on_response writes to `answer` on this stack, so the subscription must end before the
    // function returns.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    if (!failure.empty()) return R::fail(failure);

    // Set only when the portal has answered: a failed call or a timeout returns above and leaves
    // the earlier value.
    g_refused.store(answer.response != 0);
    if (answer.response != 0 || answer.uri.empty())
        return R::fail(answer.response == 1 ? "the screenshot was refused"
                                            : "the desktop could not take the screenshot");
    char* file = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
    if (!file) return R::fail("the screenshot portal answered with no file");
    std::string path = file;
    g_free(file);
    auto read = read_file_bytes(path);
    remove_file_quietly(path);  // our picture, not one the user asked to keep
    if (!read) return R::fail("cannot read the screenshot: " + read.error);
    return decode_png(*read.value);
}

}  // namespace vistrel
