// The page transport: a page's calls, each answered once; channels of messages back to the page.
// Every call goes through the bridge, which holds each window to its allow-list.
#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk_shell.hpp"
#include "shell/page_script.hpp"
#include "shell/pending_reply.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

namespace {

bool starts_with(std::string_view s, std::string_view head) { return s.starts_with(head); }

// The two shapes a page's answer takes: {"ok": value} or {"error": message}.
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
    // With id 7 and the message {"a":1} the script is
    // window.__vistrel&&window.__vistrel.channel(7,{"a":1}); the guard makes it do nothing in a
    // page that lacks the object.
    void send(const Json& message) override {
        deliver_("window.__vistrel&&window.__vistrel.channel(" + std::to_string(id_) + "," + script_json(message) +
                 ")");
    }

private:
    std::function<void(const std::string&)> deliver_;
    long long id_;
};

}  // namespace

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->shell->on_message(*w, value, reply);
    // Marks the message as handled; the reply itself may follow later, through the reference that
    // PendingReply holds.
    return TRUE;
}

void GtkShell::on_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    char* text = jsc_value_to_json(value, 0);
    // Parses without exceptions: bad JSON, or no text at all, gives a discarded value that the
    // next check turns into an error answer.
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
    // A true return means the stroke layer took the command and filled in the answer; otherwise
    // the command goes on down the chain.
    if (Json answer; on_stroke_message(window, command, args, answer)) {
        pending->send(answer);
        return;
    }
    // The dialog makes its own PendingReply from the same reply, so the one made above is let go
    // without sending and the page is answered once.
    if (command == "plugin:dialog|open" && window.label == "main") {
        open_file_dialog(window, args, reply, jsc_value_get_context(value), false);
        return;
    }
    if (command == "plugin:dialog|save" && window.label == "image_viewer") {
        open_file_dialog(window, args, reply, jsc_value_get_context(value), true);
        return;
    }
    // Must stay below the cases above, as it refuses every plugin command left over. A save asked
    // for by "main" ends here with "plugin:dialog|save is not allowed in window main".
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
    // Copied because the channel can outlive the window. deliver() looks the label up again and
    // compares the serial, so a later window with the same label does not get messages meant for
    // the old page.
    std::string label = window.label;
    std::uint64_t serial = window.serial;
    call.open_channel = [this, label, serial](const Json& v) -> ChannelPtr {
        // Gives no channel unless the argument is an object of the form {"__channel__": integer}.
        if (!v.is_object() || !v.contains("__channel__") || !v["__channel__"].is_number_integer()) return nullptr;
        auto to_page = [this, label, serial](const std::string& script) {
            // Posted even when already on the main thread, which keeps messages in the order they
            // were sent.
            post([this, label, serial, script] { this->deliver(label, serial, script); });
        };
        return std::make_shared<PageChannel>(to_page, v["__channel__"].get<long long>());
    };
    // The outcome may arrive after this function has returned, so the callback shares ownership of
    // the pending reply.
    bridge_->invoke(std::move(call), [pending](CommandOutcome outcome) {
        Json body = outcome_body(outcome);
        // PendingReply is for the main thread only, so the answer is sent from there whichever
        // thread brings the outcome.
        post([pending, body = std::move(body)] { pending->send(body); });
    });
}

}  // namespace vistrel
