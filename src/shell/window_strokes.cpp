// The overlay window's own strokes: its stroke layer, the input held for it since the shortcut,
// and the page's side of them.
#include "shell/gtk_shell.hpp"
#include "shell/page_script.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

void GtkShell::add_stroke_layer(WebWindow& w, GtkWidget* layers, const WindowSpec& spec) {
    auto tell = [this, label = w.label, serial = w.serial](const Json& event) {
        deliver(label, serial, "window.__vistrel&&window.__vistrel.emit(\"stroke\"," + script_json(event) + ")");
    };
    w.strokes = std::make_unique<StrokeLayer>(*spec.stroke_mode, std::move(tell), spec.stroke_hint);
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
    shell->desktop_->hand_held_pointer_to(widget, w->origin_x, w->origin_y, feed);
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

}  // namespace vistrel
