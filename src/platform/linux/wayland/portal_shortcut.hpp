#pragma once
// The global shortcut on Wayland, through the desktop portal's GlobalShortcuts interface where the
// desktop offers it (KDE Plasma, recent GNOME). The portal answers later, and may ask the user
// first: `bind` starts the binding and `status` tells how it went. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/key_combo.hpp"
#include "platform/shell.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace vistrel {

class PortalShortcut {
public:
    // The desktop's own action that holds the combination it bound for us (its description of the
    // trigger, and the combination we asked for), empty when none does: such a shortcut is bound
    // but never fires.
    using BindingHolding = std::function<std::string(const std::string& desktop_trigger, const KeyCombo& requested)>;

    explicit PortalShortcut(BindingHolding binding_holding = {}) : binding_holding_(std::move(binding_holding)) {}
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    void set_handler(std::function<void()> on_press) { on_press_ = std::move(on_press); }

    // Whether the desktop has a GlobalShortcuts portal (asked once).
    bool offered() { return connect(); }
    // Fails at once when the desktop has no GlobalShortcuts portal.
    ShellError bind(const KeyCombo& combo);
    ShellError unbind();
    ShortcutStatus status() const { return status_; }

    // The trigger in the portal's notation, e.g. "LOGO+SHIFT+space".
    static std::string trigger_text(const KeyCombo& combo);
    // What BindShortcuts' answer (its response code and results, an a{sv}) says: bound, with the
    // trigger the desktop describes ("Shift+Super+Space"), when the results list our shortcut.
    static ShortcutStatus bind_outcome(unsigned response, GVariant* results);
    // The trigger the desktop describes for our shortcut in a list of shortcuts (a(sa{sv})), or
    // nothing when the list does not name our shortcut.
    static std::optional<std::string> listed_trigger(GVariant* shortcuts);

private:
    bool connect();
    void create_session();
    void bind_shortcut();
    void on_response(const std::string& path, unsigned response, GVariant* results);
    void on_shortcuts_changed(GVariant* shortcuts);
    // The status from now on, told as the bound shortcut is held by the desktop or not.
    void settle(ShortcutStatus status);
    // A fresh handle token, and the Request object path the portal will answer on for it.
    std::string next_token(const std::string& step);
    void call(const char* method, GVariant* parameters);

    static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                          GVariant* parameters, void* self);

    BindingHolding binding_holding_;
    std::function<void()> on_press_;
    GDBusConnection* bus_ = nullptr;
    bool available_ = false;
    bool checked_ = false;
    unsigned activated_subscription_ = 0;
    unsigned response_subscription_ = 0;
    unsigned changed_subscription_ = 0;
    unsigned next_token_ = 0;
    unsigned sessions_ = 0;
    std::string session_;
    std::string sender_path_;  // our unique bus name as the portal writes it in object paths
    std::map<std::string, std::string> pending_;  // Request path -> step awaiting its answer
    KeyCombo combo_;
    ShortcutStatus status_{false, "no shortcut has been bound yet"};
};

}  // namespace vistrel
