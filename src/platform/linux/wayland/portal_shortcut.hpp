#pragma once
// The global shortcut on Wayland, through the desktop portal's GlobalShortcuts interface where the
// desktop offers it (KDE Plasma, recent GNOME). The portal answers later, and may ask the user
// first: `bind` starts the binding and `status` tells how it went. Main thread only.
#include <functional>
#include <map>
#include <string>

#include "platform/key_combo.hpp"
#include "platform/shell.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace vistrel {

class PortalShortcut {
public:
    PortalShortcut() = default;
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    void set_handler(std::function<void()> on_press) { on_press_ = std::move(on_press); }

    // Fails at once when the desktop has no GlobalShortcuts portal.
    ShellError bind(const KeyCombo& combo);
    ShellError unbind();
    ShortcutStatus status() const { return status_; }

    // The trigger in the portal's notation, e.g. "LOGO+SHIFT+space".
    static std::string trigger_text(const KeyCombo& combo);
    // The trigger the desktop describes for our shortcut in BindShortcuts' results (a{sv}), e.g.
    // "Shift+Super+Space"; empty when it names none.
    static std::string bound_trigger(GVariant* results);

private:
    bool connect();
    void create_session();
    void bind_shortcut();
    void on_response(const std::string& path, unsigned response, GVariant* results);
    // A fresh handle token, and the Request object path the portal will answer on for it.
    std::string next_token(const std::string& step);
    void call(const char* method, GVariant* parameters);

    static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                          GVariant* parameters, void* self);

    std::function<void()> on_press_;
    GDBusConnection* bus_ = nullptr;
    bool available_ = false;
    bool checked_ = false;
    unsigned activated_subscription_ = 0;
    unsigned response_subscription_ = 0;
    unsigned next_token_ = 0;
    std::string session_;
    std::string sender_path_;  // our unique bus name as the portal writes it in object paths
    std::map<std::string, std::string> pending_;  // Request path -> step awaiting its answer
    KeyCombo combo_;
    ShortcutStatus status_{false, "no shortcut has been bound yet"};
};

}  // namespace vistrel
