#include "app/shell/gtk_shell.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gdk/gdkwayland.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/shell/page_assets.hpp"
#include "app/shell/stroke_layer.hpp"
#include "platform/desktop.hpp"
#include "platform/executable.hpp"
#include "platform/file_patterns.hpp"
#include "platform/pixel_buffers.hpp"
#include "platform/linux/wayland/gtk/layer_overlay.hpp"
#include "platform/linux/wayland/pointer_catcher.hpp"
#include "platform/linux/web_sandbox.hpp"
#include "platform/url_opener.hpp"
#include "util/log.hpp"

namespace vistrel {

struct GtkShell::WebWindow {
    GtkShell* shell = nullptr;
    std::string label;
    std::string page;
    std::uint64_t serial = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::function<void()> on_destroyed;
    // The page of a window that draws a picture beneath it loads once that picture is on screen.
    bool page_requested = false;
    bool listening = false;            // the page's bridge waits for openings (it said so)
    std::optional<Json> opening;       // this opening, told to the page once it listens
    GtkWidget* backdrop_area = nullptr;  // beneath the page of a transparent window
    cairo_surface_t* backdrop = nullptr;
    std::shared_ptr<const ScreenPicture> held;  // the server's picture that `backdrop` draws from
    double draw_veil = 0;  // laid over `backdrop` at each draw (a held picture stays as taken)
    bool veiled = false;   // the backdrop is drawn under the page's veil
    std::unique_ptr<StrokeLayer> strokes;  // the window takes strokes itself (over its page)
    double origin_x = 0, origin_y = 0;     // where the window was placed, desktop points

    ~WebWindow() { drop_backdrop(); }
    void drop_backdrop() {
        if (backdrop) cairo_surface_destroy(backdrop);
        backdrop = nullptr;
        if (held) {
            // Our drawing from the pixmap is done before its owner, another connection, frees it.
            if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
            held.reset();
        }
        draw_veil = 0;
    }
};

namespace {

constexpr const char* kAppOrigin = "vistrel://app/";
constexpr double kMemoryPollSeconds = 300;
// How long a window's page waits for its picture to reach the screen before it loads anyway.
constexpr guint kPageDelayLimit = 250;  // ms
// How long the program waits in the tray with no window before it gives back its drawing memory:
// a burst of openings keeps it, an idle tray does not.
constexpr guint kDrawingMemoryKeepSeconds = 5;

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

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// JSON as a script literal: ASCII only, so no line separator can end the string early.
std::string script_json(const Json& value) {
    return value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
}

// A page's pending call: its reply object and the script context it came from.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void send(const Json& body) {
        std::string text = body.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

Json outcome_body(const CommandOutcome& outcome) {
    if (outcome.ok) return Json{{"ok", outcome.value}};
    return Json{{"error", outcome.error}};
}

// Messages from a command to the page that opened the channel, delivered in order on the main
// thread; dropped once the page's window is gone.
class PageChannel : public Channel {
public:
    PageChannel(std::function<void(const std::string&)> deliver, long long id)
        : deliver_(std::move(deliver)), id_(id) {}
    void send(const Json& message) override {
        deliver_("window.__vistrel&&window.__vistrel.channel(" + std::to_string(id_) + "," + script_json(message) +
                 ")");
    }

private:
    std::function<void(const std::string&)> deliver_;
    long long id_;
};

// The picture as a cairo surface whose device scale maps its pixels onto `width` logical pixels,
// under a black veil of opacity `veil` (0: none).
cairo_surface_t* backdrop_surface(const RgbaImage& image, double width, double veil) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(image.width));
    if (stride <= 0) return nullptr;
    // The surface's pixels in a buffer of huge pages (see pixel_buffers.hpp), freed with the surface.
    auto* buffer = new std::vector<std::uint8_t>(take_pixel_buffer(std::size_t(stride) * image.height));
    unsigned char* rows = buffer->data();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        rows, CAIRO_FORMAT_RGB24, static_cast<int>(image.width), static_cast<int>(image.height), stride);
    static cairo_user_data_key_t buffer_key;
    auto free_buffer = [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); };
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &buffer_key, buffer, free_buffer) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete buffer;
        return nullptr;
    }
    // Each channel as it shows under the veil, rounded as 8-bit alpha blending rounds it.
    const auto keep = static_cast<std::uint32_t>(255 - std::lround(std::clamp(veil, 0.0, 1.0) * 255));
    std::array<std::uint32_t, 256> shade{};
    for (std::uint32_t v = 0; v < 256; ++v) shade[v] = (v * keep + 127) / 255;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.pixels.data() + std::size_t(y) * image.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(rows + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < image.width; ++x, src += 4)
            dst[x] = (shade[src[0]] << 16) | (shade[src[1]] << 8) | shade[src[2]];
    }
    cairo_surface_mark_dirty(surface);
    double scale = width > 0 ? image.width / width : 1.0;
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

// A picture that the X server keeps in a pixmap, drawn straight from there: no picture of tens of
// megabytes goes from this program to the server at each opening. Null where that cannot be.
cairo_surface_t* server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!picture.server_pixmap() || !GDK_IS_X11_DISPLAY(display) || width <= 0) return nullptr;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const int screen = DefaultScreen(x);
    cairo_surface_t* surface =
        cairo_xlib_surface_create(x, static_cast<Drawable>(picture.server_pixmap()), DefaultVisual(x, screen),
                                  static_cast<int>(picture.width()), static_cast<int>(picture.height()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const double scale = picture.width() / width;
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

// Cairo sends large images to the X server through a shared-memory pool (64 MB mapped for one
// full-screen page, 512 MB at 3840x2160) and gives the pool back only when a later upload finds it
// empty. A small surface taken from the pool and dropped again lets cairo see it empty and free it.
void release_x_upload_pool() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_display_sync(display);  // cairo learns that the server is done with every earlier upload
    const int screen = DefaultScreen(x);
    cairo_surface_t* root = cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1);
    cairo_surface_t* probe = cairo_surface_create_similar_image(root, CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_surface_destroy(probe);
    cairo_surface_destroy(root);
}

gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkShell::GtkShell(GtkApplication* app, std::vector<std::string> argv)
    : app_(app), argv_(std::move(argv)), main_thread_(std::this_thread::get_id()) {}

bool GtkShell::on_wayland() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display);
}

GtkShell::~GtkShell() {
    if (release_timer_) g_source_remove(release_timer_);
}

void GtkShell::release_drawing_memory_soon() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = g_timeout_add_seconds(kDrawingMemoryKeepSeconds, on_release_due, this);
}

gboolean GtkShell::on_release_due(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->release_timer_ = 0;
    if (shell->windows_.empty()) release_x_upload_pool();
    return G_SOURCE_REMOVE;
}

void GtkShell::post(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

void GtkShell::run_on_main_and_wait(std::function<void()> fn) {
    if (on_main()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

GtkShell::WebWindow* GtkShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkShell::window_exists(std::string_view label) {
    bool exists = false;
    run_on_main_and_wait([&] { exists = find(label) != nullptr; });
    return exists;
}

ShellError GtkShell::build_window(const WindowSpec& spec) {
    ShellError result;
    run_on_main_and_wait([&] { result = build_on_main(spec); });
    return result;
}

ShellError GtkShell::build_on_main(const WindowSpec& spec) {
    if (find(spec.label)) return "a window labelled " + spec.label + " already exists";
    if (!find_page_asset(spec.page)) return "page " + spec.page + " not found";
    auto owned = create(spec);
    WebWindow* w = owned.get();
    windows_.emplace(spec.label, std::move(owned));
    open(*w, spec);
    return std::nullopt;
}

// A new window's opening: its picture, the page told (once it listens), the window shown. A window
// with a picture loads its page once the picture is on screen: the web process starting beside it
// would slow the picture down, and the picture is what the user waits for.
void GtkShell::open(WebWindow& w, const WindowSpec& spec) {
    set_backdrop(w, spec);
    announce_opening(w);
    if (!w.backdrop) request_page(w);
    else load_page_soon(w, kPageDelayLimit);
    if (!spec.visible) return;
    if (spec.focused) gtk_window_present(GTK_WINDOW(w.window));
    else gtk_widget_show(w.window);
}

gboolean GtkShell::on_draw_backdrop(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (!w->backdrop) return FALSE;
    cairo_set_source_surface(cr, w->backdrop, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    if (w->draw_veil > 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, w->draw_veil);
        cairo_paint(cr);
    }
    if (!w->page_requested) w->shell->load_page_soon(*w, 0);  // once this frame is out
    return FALSE;
}

void GtkShell::load_page_soon(WebWindow& w, guint delay_ms) {
    auto load = [this, label = w.label, serial = w.serial] {
        auto* found = find(label);
        if (found && found->serial == serial) request_page(*found);
    };
    auto* fn = new std::function<void()>(std::move(load));
    if (delay_ms == 0) g_idle_add_full(G_PRIORITY_LOW, run_posted, fn, free_posted);
    else g_timeout_add_full(G_PRIORITY_LOW, delay_ms, run_posted, fn, free_posted);
}

void GtkShell::request_page(WebWindow& w) {
    if (std::exchange(w.page_requested, true)) return;
    webkit_web_view_load_uri(w.view, (std::string(kAppOrigin) + w.page).c_str());
}

// Escape closes a window that is to close on it (the only ones this handler is connected to) while
// its page cannot hear it yet.
gboolean GtkShell::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (event->keyval != GDK_KEY_Escape || w->listening) return FALSE;
    gtk_widget_destroy(window);
    return TRUE;
}

void GtkShell::set_backdrop(WebWindow& w, const WindowSpec& spec) {
    w.drop_backdrop();
    const double veil = std::clamp(spec.backdrop_veil, 0.0, 1.0);
    if (spec.backdrop && w.backdrop_area) {
        if ((w.backdrop = server_backdrop(w.window, *spec.backdrop, spec.width))) {
            w.held = spec.backdrop;
            w.draw_veil = veil;
        } else if (const auto& pixels = spec.backdrop->pixels()) {
            w.backdrop = backdrop_surface(**pixels.value, spec.width, veil);
        }
    }
    w.veiled = w.backdrop && spec.backdrop_veil > 0;
    if (w.backdrop_area) gtk_widget_queue_draw(w.backdrop_area);
}

// The page learns that its window opened (and whether the window draws a picture beneath it)
// once its bridge listens: the page asks for that itself, as the load's end can come before the
// page's scripts have run.
void GtkShell::announce_opening(WebWindow& w) {
    w.opening = Json{{"backdrop", w.backdrop != nullptr}, {"veiled", w.veiled}};
    if (w.listening) tell_opening(w);
}

void GtkShell::page_listening(WebWindow& w) {
    w.listening = true;
    if (w.opening) tell_opening(w);  // also again to a page reloaded while its window is open
}

void GtkShell::tell_opening(WebWindow& w) {
    std::string script = "window.__vistrel.opened(" + script_json(*w.opening) + ")";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::unique_ptr<GtkShell::WebWindow> GtkShell::create(const WindowSpec& spec) {
    if (!context_) {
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
    }

    auto owned = std::make_unique<WebWindow>();
    WebWindow* w = owned.get();
    w->shell = this;
    w->label = spec.label;
    w->page = spec.page;
    w->serial = next_serial_++;
    w->on_destroyed = spec.on_destroyed;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = window;
    gtk_window_set_application(GTK_WINDOW(window), app_);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    // Some window managers (openbox) do not give the keyboard to a window that is already marked as
    // skipping the taskbar when it maps: a window that is to take focus gets the mark once mapped.
    if (spec.skip_taskbar && spec.focused) g_signal_connect(window, "map", G_CALLBACK(on_mapped_skip_taskbar), nullptr);
    else set_skip_taskbar(window, spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
    if (spec.sticky) gtk_window_stick(GTK_WINDOW(window));
    if (spec.positioned) {
        gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_STATIC);
        gtk_window_move(GTK_WINDOW(window), static_cast<int>(spec.x), static_cast<int>(spec.y));
    }
    if (!spec.resizable) gtk_widget_set_size_request(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (spec.covers_display && on_wayland()) cover_display(GTK_WINDOW(window), spec.x, spec.y);
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    w->content = content;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vistrel", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vistrel", G_CALLBACK(on_script_message), w);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, VISTREL_DEV_BUILD ? TRUE : FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (const char* echo = std::getenv("VISTREL_PAGE_CONSOLE"); echo && *echo == '1')
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);  // the view holds it
    w->view = view;
    if (spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        GdkRGBA dark{15 / 255.0, 15 / 255.0, 19 / 255.0, 1};  // the pages' background
        webkit_web_view_set_background_color(view, &dark);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    if (spec.transparent) {
        // A picture can be drawn natively beneath the transparent page.
        GtkWidget* layers = gtk_overlay_new();
        w->backdrop_area = gtk_drawing_area_new();
        g_signal_connect(w->backdrop_area, "draw", G_CALLBACK(on_draw_backdrop), w);
        gtk_container_add(GTK_CONTAINER(layers), w->backdrop_area);
        gtk_overlay_add_overlay(GTK_OVERLAY(layers), GTK_WIDGET(view));
        if (spec.stroke_mode) add_stroke_layer(*w, layers, spec);
        gtk_container_add(GTK_CONTAINER(window), layers);
        gtk_widget_show_all(layers);
    } else {
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
    }
    if (spec.closes_on_escape) g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(window, "realize", G_CALLBACK(on_realized), nullptr);
    g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealized), nullptr);

    gtk_widget_realize(window);
    if (cursor_hidden_ && on_wayland()) blank_cursor(window, true);
    return owned;
}

void GtkShell::set_skip_taskbar(GtkWidget* window, bool skip) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), skip);
}

void GtkShell::on_mapped_skip_taskbar(GtkWidget* window, gpointer) { set_skip_taskbar(window, true); }

// The desktop tells our windows from others' by their ids while they exist.
void GtkShell::on_realized(GtkWidget* widget, gpointer) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) note_own_window(GDK_WINDOW_XID(window), true);
}

void GtkShell::on_unrealized(GtkWidget* widget, gpointer) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) note_own_window(GDK_WINDOW_XID(window), false);
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GtkShell* shell = w->shell;
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    auto callback = std::move(w->on_destroyed);
    if (shell->find(w->label) == w) shell->windows_.erase(w->label);  // frees w
    shell->release_drawing_memory_soon();
    if (callback) callback();
}

ShellError GtkShell::show_window(std::string_view label) {
    ShellError result;
    run_on_main_and_wait([&] {
        if (auto* w = find(label)) gtk_widget_show(w->window);
        else result = "window " + std::string(label) + " not found";
    });
    return result;
}

ShellError GtkShell::focus_window(std::string_view label) {
    ShellError result;
    run_on_main_and_wait([&] {
        auto* w = find(label);
        if (!w) {
            result = "window " + std::string(label) + " not found";
            return;
        }
        // A hidden window is not brought up by a focus request.
        if (!gtk_widget_get_visible(w->window)) return;
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        guint32 now = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window)
                                                                   : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(w->window), now);
        gtk_widget_grab_focus(GTK_WIDGET(w->view));
    });
    return result;
}

ShellError GtkShell::hide_window(std::string_view label) {
    ShellError result;
    run_on_main_and_wait([&] {
        if (auto* w = find(label)) gtk_widget_hide(w->window);
        else result = "window " + std::string(label) + " not found";
    });
    return result;
}

ShellError GtkShell::close_window(std::string_view label) {
    ShellError result;
    run_on_main_and_wait([&] {
        auto* w = find(label);
        if (!w) result = "window " + std::string(label) + " not found";
        else gtk_widget_destroy(w->window);
    });
    return result;
}

void GtkShell::deliver(const std::string& label, std::uint64_t serial, const std::string& script) {
    auto* w = find(label);
    if (!w || w->serial != serial) return;  // the page is gone
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emit(std::string_view event, const Json& payload) {
    std::string script = "window.__vistrel&&window.__vistrel.emit(" + script_json(Json(std::string(event))) + "," +
                         script_json(payload) + ")";
    auto send = [this, script] {
        for (auto& [label, w] : windows_)
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
    };
    if (on_main()) send();
    else post(send);
}

ShellError GtkShell::open_url(std::string_view url) {
    const Outcome<void> opened = open_url_in_default_handler(url);
    return opened ? ShellError() : ShellError(opened.error);
}

void GtkShell::set_cursor_hidden(bool hidden) {
    run_on_main_and_wait([&] {
        if (hidden == cursor_hidden_) return;
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display)) {
            // Wayland lets a client choose the pointer over its own windows only, which is where
            // it has to vanish.
            for (auto& [label, w] : windows_) blank_cursor(w->window, hidden);
            cursor_hidden_ = hidden;
            log_line(hidden ? "[Vistrel] cursor hidden" : "[Vistrel] cursor shown");
            return;
        }
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        if (hidden) XFixesHideCursor(x, DefaultRootWindow(x));
        else XFixesShowCursor(x, DefaultRootWindow(x));
        XFlush(x);
        cursor_hidden_ = hidden;
        log_line(hidden ? "[Vistrel] cursor hidden" : "[Vistrel] cursor shown");
    });
}

void GtkShell::hold_pointer() {
    run_on_main_and_wait([this] {
        if (on_wayland()) PointerCatcher::instance().start();
        else early_pointer_.hold();
    });
}

void GtkShell::drop_held_pointer() {
    run_on_main_and_wait([this] {
        if (on_wayland()) PointerCatcher::instance().stop();
        else early_pointer_.release(nullptr);
    });
}

// ---- strokes ----

void GtkShell::add_stroke_layer(WebWindow& w, GtkWidget* layers, const WindowSpec& spec) {
    auto tell = [this, label = w.label, serial = w.serial](const Json& event) {
        deliver(label, serial, "window.__vistrel&&window.__vistrel.emit(\"stroke\"," + script_json(event) + ")");
    };
    w.strokes = std::make_unique<StrokeLayer>(*spec.stroke_mode, std::move(tell));
    w.origin_x = spec.x;
    w.origin_y = spec.y;
    gtk_overlay_add_overlay(GTK_OVERLAY(layers), w.strokes->widget());
    g_signal_connect(w.window, "map-event", G_CALLBACK(on_stroke_window_mapped), &w);
}

// Once the window is on screen the pointer reaches it: what was held for it since the shortcut
// becomes its first input, in its own points.
gboolean GtkShell::on_stroke_window_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GtkShell* shell = w->shell;
    auto feed = [shell, label = w->label, serial = w->serial](const HeldPointerEvent& e, double x, double y) {
        auto* found = shell->find(label);
        if (!found || found->serial != serial || !found->strokes) return;
        switch (e.kind) {
            case HeldPointerEvent::Kind::press: found->strokes->press(x, y, e.button); break;
            case HeldPointerEvent::Kind::move: found->strokes->move(x, y, e.button1_down); break;
            case HeldPointerEvent::Kind::release: found->strokes->release(x, y, e.button); break;
        }
    };
    if (on_wayland()) {
        // Layout points, from the catcher's own thread.
        PointerCatcher::instance().hand_over([feed, left = w->origin_x, top = w->origin_y](const HeldPointerEvent& e) {
            post([feed, e, left, top] { feed(e, e.x - left, e.y - top); });
        });
        return FALSE;
    }
    GdkWindow* window = gtk_widget_get_window(widget);
    int left = 0, top = 0;
    if (window) gdk_window_get_origin(window, &left, &top);
    const double scale = window ? gdk_window_get_scale_factor(window) : 1;
    // Root pixels.
    shell->early_pointer_.release(
        [feed, left, top, scale](const HeldPointerEvent& e) { feed(e, e.x / scale - left, e.y / scale - top); });
    return FALSE;
}

// The page's side of its window's strokes: "plugin:stroke|ready" (what it takes over) and
// "plugin:stroke|native" (who takes the pointer). False for any other message.
bool GtkShell::on_stroke_message(WebWindow& window, const std::string& command, const Json& args, Json& reply) {
    if (command != "plugin:stroke|ready" && command != "plugin:stroke|native") return false;
    if (!window.strokes) {
        reply = Json{{"error", "this window takes no strokes"}};
    } else if (command == "plugin:stroke|ready") {
        reply = Json{{"ok", window.strokes->page_ready()}};
    } else {
        const bool native = args.is_object() && args.contains("native") && args["native"] == true;
        const bool has_mode = args.is_object() && args.contains("mode") && args["mode"].is_string();
        window.strokes->set_native(native, has_mode ? args["mode"].get<std::string>() : std::string());
        reply = Json{{"ok", nullptr}};
    }
    return true;
}

ShellError GtkShell::unregister_shortcuts() {
    ShellError result;
    run_on_main_and_wait([&] { result = on_wayland() ? portal_shortcut_.unbind() : hotkey_.ungrab(); });
    return result;
}

ShellError GtkShell::register_shortcut(const KeyCombo& combo) {
    ShellError result;
    run_on_main_and_wait([&] { result = on_wayland() ? portal_shortcut_.bind(combo) : hotkey_.grab(combo); });
    return result;
}

ShortcutStatus GtkShell::shortcut_status() {
    ShortcutStatus status;
    run_on_main_and_wait([&] { status = on_wayland() ? portal_shortcut_.status() : hotkey_.status(); });
    return status;
}

void GtkShell::quit(int status) {
    exit_status_ = status;
    auto stop = [this] { g_application_quit(G_APPLICATION(app_)); };
    if (on_main()) stop();
    else post(stop);
}

std::string GtkShell::restart() {
    std::string failure;
    run_on_main_and_wait([&] {
        const auto& program = launched_executable();
        if (!program) {
            failure = "the running program's path is unknown";
            return;
        }
        // A program that cannot start again leaves this process as it is, on the bus and running.
        if (const Outcome<void> relaunchable = check_relaunch(*program); !relaunchable) {
            failure = relaunchable.error;
            return;
        }
        // Leave the session bus first, so that the new process becomes the one running instance.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_)))
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
        // The program file by its own path, so that the process keeps its name; the launch
        // arguments without the links they carried.
        auto command = relaunch_command(*program, {argv_.begin() + (argv_.empty() ? 0 : 1), argv_.end()});
        std::fflush(nullptr);
        std::vector<char*> args;
        for (auto& a : command) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        failure = std::strerror(errno);
    });
    return failure;
}

// ---- pages ----

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    if (starts_with(uri, kAppOrigin)) {
        path = std::string(uri).substr(std::strlen(kAppOrigin));
        path = path.substr(0, path.find_first_of("?#"));
        if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
            path = decoded;
            g_free(decoded);
        } else {
            path.clear();
        }
    }
    auto asset = path.empty() ? std::nullopt : find_page_asset(path);
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, kAppOrigin)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing else is shown inside our windows; a web link the user followed opens in the browser.
    webkit_policy_decision_ignore(decision);
    bool web = starts_with(uri, "https://") || starts_with(uri, "http://");
    if (web && webkit_navigation_action_is_user_gesture(action)) {
        if (auto err = w->shell->open_url(uri)) log_line("[Vistrel] cannot open link: " + *err);
    }
    return TRUE;
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->shell->on_message(*w, value, reply);
    return TRUE;
}

void GtkShell::on_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    char* text = jsc_value_to_json(value, 0);
    Json message = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        pending->send(Json{{"error", "malformed call"}});
        return;
    }
    std::string command = message["cmd"].get<std::string>();
    Json args = message.contains("args") ? message["args"] : Json::object();

    if (command == "plugin:window|listening") {
        page_listening(window);
        pending->send(Json{{"ok", nullptr}});
        return;
    }
    if (Json answer; on_stroke_message(window, command, args, answer)) {
        pending->send(answer);
        return;
    }
    if (command == "plugin:dialog|open" && window.label == "main") {
        open_file_dialog(window, args, reply, jsc_value_get_context(value));
        return;
    }
    if (starts_with(command, "plugin:")) {
        pending->send(Json{{"error", command + " is not allowed in window " + window.label}});
        return;
    }
    if (!bridge_) {
        pending->send(Json{{"error", "the core is not ready"}});
        return;
    }
    Invocation call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.window = window.label;
    std::string label = window.label;
    std::uint64_t serial = window.serial;
    call.open_channel = [this, label, serial](const Json& v) -> ChannelPtr {
        if (!v.is_object() || !v.contains("__channel__") || !v["__channel__"].is_number_integer()) return nullptr;
        auto to_page = [this, label, serial](const std::string& script) {
            post([this, label, serial, script] { this->deliver(label, serial, script); });
        };
        return std::make_shared<PageChannel>(to_page, v["__channel__"].get<long long>());
    };
    bridge_->invoke(std::move(call), [pending](CommandOutcome outcome) {
        Json body = outcome_body(outcome);
        post([pending, body = std::move(body)] { pending->send(body); });
    });
}

void GtkShell::open_file_dialog(WebWindow& window, const Json& args, WebKitScriptMessageReply* reply,
                                JSCContext* ctx) {
    auto pending = std::make_shared<PendingReply>(reply, ctx);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Open", GTK_WINDOW(window.window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    const Json options = args.value("options", Json::object());
    if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
        for (const auto& f : options["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
            if (f.contains("extensions") && f["extensions"].is_array())
                for (const auto& ext : f["extensions"])
                    if (ext.is_string())
                        gtk_file_filter_add_pattern(filter, extension_pattern(ext.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
    }
    struct Pending {
        std::shared_ptr<PendingReply> reply;
    };
    auto* holder = new Pending{pending};
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                              auto* p = static_cast<Pending*>(data);
                              Json result = nullptr;
                              if (response == GTK_RESPONSE_ACCEPT) {
                                  if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                      result = std::string(file);
                                      g_free(file);
                                  }
                              }
                              p->reply->send(Json{{"ok", result}});
                              g_object_unref(d);
                          }),
                          holder, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                          GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vistrel
