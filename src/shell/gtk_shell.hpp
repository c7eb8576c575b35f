#pragma once
// The desktop shell: GTK windows holding WebKit pages served from vistrel://app/, the page bridge,
// events to pages, the pointer, the global shortcut, quitting and restarting. What differs between
// desktops it asks of the desktop back end's services.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "platform/desktop_shell_services.hpp"
#include "platform/shell.hpp"

namespace vistrel {

class GtkShell : public Shell {
public:
    GtkShell(GtkApplication* app, std::vector<std::string> argv);
    ~GtkShell() override;

    void set_bridge(Bridge* bridge) { bridge_ = bridge; }
    // The desktop back end's side of the windows; set once at start, before the first window.
    void use_desktop_services(DesktopShellServices& services) { desktop_ = &services; }
    int exit_status() const { return exit_status_; }

    bool window_exists(std::string_view label) override;
    ShellError build_window(const WindowSpec& spec) override;
    ShellError show_window(std::string_view label) override;
    ShellError focus_window(std::string_view label) override;
    ShellError close_window(std::string_view label) override;
    ShellError hide_window(std::string_view label) override;
    void emit(std::string_view event, const Json& payload) override;
    ShellError open_url(std::string_view url) override;
    void run_on_main_and_wait(std::function<void()> fn) override;
    void set_cursor_hidden(bool hidden) override;
    void hold_pointer() override;
    void drop_held_pointer() override;
    ShellError unregister_shortcuts() override;
    ShellError register_shortcut(const KeyCombo& combo) override;
    ShortcutStatus shortcut_status() override;
    ShellError set_up_desktop_shortcut(const std::string& command) override;
    ShellError remove_desktop_shortcut() override;
    void quit(int status) override;
    std::string restart() override;

    // Runs fn on the main thread later, in the order of posting.
    static void post(std::function<void()> fn);

    struct WebWindow;

private:
    bool on_main() const { return std::this_thread::get_id() == main_thread_; }
    WebWindow* find(std::string_view label);
    // Runs `operate` on the main thread with the labelled window, or fails naming the label.
    ShellError on_window(std::string_view label, const std::function<void(WebWindow&)>& operate);
    ShellError build_on_main(const WindowSpec& spec);
    WebKitWebContext* web_context();
    std::unique_ptr<WebWindow> create(const WindowSpec& spec);
    void open(WebWindow& w, const WindowSpec& spec);
    void load_page_soon(WebWindow& w, guint delay_ms);
    void request_page(WebWindow& w);
    void set_backdrop(WebWindow& w, const WindowSpec& spec);
    void announce_opening(WebWindow& w);
    void page_listening(WebWindow& w);
    void tell_opening(WebWindow& w);
    void release_drawing_memory_soon();
    void add_stroke_layer(WebWindow& w, GtkWidget* layers, const WindowSpec& spec);
    static gboolean on_stroke_window_mapped(GtkWidget*, GdkEvent*, gpointer window);
    bool on_stroke_message(WebWindow& window, const std::string& command, const Json& args, Json& reply);
    void on_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    void deliver(const std::string& label, std::uint64_t serial, const std::string& script);
    void open_file_dialog(WebWindow& window, const Json& args, WebKitScriptMessageReply* reply, JSCContext* ctx,
                          bool save);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer window);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer window);
    static void on_destroy(GtkWidget*, gpointer window);
    static gboolean on_release_due(gpointer self);
    static gboolean on_draw_backdrop(GtkWidget*, cairo_t* cr, gpointer window);
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer window);
    static void set_skip_taskbar(GtkWidget* window, bool skip);
    static void on_mapped_skip_taskbar(GtkWidget* window, gpointer);
    static void on_realized(GtkWidget* widget, gpointer self);
    static void on_unrealized(GtkWidget* widget, gpointer self);

    GtkApplication* app_;
    std::vector<std::string> argv_;
    std::thread::id main_thread_;
    WebKitWebContext* context_ = nullptr;
    Bridge* bridge_ = nullptr;
    DesktopShellServices* desktop_ = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
    std::uint64_t next_serial_ = 1;
    bool cursor_hidden_ = false;
    guint release_timer_ = 0;  // gives back drawing memory once no window is left
    int exit_status_ = 0;
};

}  // namespace vistrel
