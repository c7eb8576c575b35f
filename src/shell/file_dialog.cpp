// The pages' file dialogs: the user's choice of a file to open (main window) or of where to save
// one (picture viewer), as the page's answer.
#include <memory>

#include "platform/file_patterns.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/pending_reply.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

// Returns as soon as the dialog is on screen; the page's answer is sent later, from the response
// handler.
void GtkShell::open_file_dialog(WebWindow& window, const Json& args, WebKitScriptMessageReply* reply, JSCContext* ctx,
                                bool save) {
    // Holds its own references to the reply and the script context, which must last until the user
    // has chosen, long after the message handler has returned.
    auto pending = std::make_shared<PendingReply>(reply, ctx);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        save ? "Save" : "Open", GTK_WINDOW(window.window),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Save" : "_Open", "_Cancel");
    const Json options = args.value("options", Json::object());
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        // The options come from the page, so a name that is missing or not a string is passed over
        // and the dialog opens without a suggestion.
        if (options.is_object() && options.contains("name") && options["name"].is_string())
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options["name"].get<std::string>().c_str());
    }
    if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
        for (const auto& f : options["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
            if (f.contains("extensions") && f["extensions"].is_array())
                for (const auto& ext : f["extensions"])
                    if (ext.is_string())
                        gtk_file_filter_add_pattern(filter, extension_pattern(ext.get<std::string>()).c_str());
            // The chooser takes over the new filter's floating reference, so there is no unref
            // here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
    }
    struct Pending {
        std::shared_ptr<PendingReply> reply;
    };
    // Belongs to the signal connection: the destroy notifier given below deletes it when the
    // handler goes away with the dialog.
    auto* holder = new Pending{pending};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            // Stays null when the user cancels or the choice has no local path, so the page then
            // gets {"ok": null} and not an error.
            Json result = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    result = std::string(file);
                    g_free(file);
                }
            }
            p->reply->send(Json{{"ok", result}});
            // A native dialog is not owned by the toolkit, so this drops the reference from its
            // creation. It comes last because the holder behind p goes with the dialog.
            g_object_unref(d);
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vistrel
