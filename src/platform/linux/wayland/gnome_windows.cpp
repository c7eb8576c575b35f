/*
 * Asks GNOME Shell over the session bus about its windows and about the extension that lists them.
 * The report comes from the extension's own object, while its state and its switching on go
 * through the shell's extension service. The state query hands the returned dictionary to a
 * separate reader, which turns the shell's number into an enum value without needing a bus.
 * Failures reach the caller as text, except in the state query, which folds them into a state.
 */
#include "platform/linux/wayland/gnome_windows.hpp"

#include "platform/linux/session_bus.hpp"

namespace vistrel {
namespace {

constexpr const char* kShell = "org.gnome.Shell";

// GNOME Shell's numbers for an extension's state (ExtensionState in its extensionUtils.js).
enum ShellExtensionState { kActive = 1, kError = 3, kOutOfDate = 4, kUninstalled = 99 };

}  // namespace

bool gnome_shell_running() {
    auto bus = session_bus();
    return bus && bus_name_owner(bus.value->get(), kShell).has_value();
}

Outcome<std::string> gnome_window_report(int timeout_ms) {
    using R = Outcome<std::string>;
    auto bus = session_bus();
    if (!bus) return R::fail(bus.error);
    const BusMethod windows{kShell, "/com/corvanta/Vistrel/Windows", "com.corvanta.Vistrel.Windows", "Windows"};
    auto answer = call_bus_method(bus.value->get(), windows, nullptr, G_VARIANT_TYPE("(s)"), timeout_ms);
    if (!answer) return R::fail("the Vistrel window list extension of GNOME Shell does not answer");
    const char* report = nullptr;
    // "&s" borrows the text from the answer, so it has to be used while the answer is still alive.
    g_variant_get(answer.value->get(), "(&s)", &report);
    return R::ok(report);
}

GnomeExtensionState gnome_extension_state_from_info(GVariant* info) {
    if (!info || !g_variant_is_of_type(info, G_VARIANT_TYPE_VARDICT) || g_variant_n_children(info) == 0)
        return GnomeExtensionState::absent;
    double state = 0;
    // The number is looked up as a double; an entry that is missing or of another type counts as
    // absent.
    if (!g_variant_lookup(info, "state", "d", &state)) return GnomeExtensionState::absent;
    switch (static_cast<int>(state)) {
        case kActive: return GnomeExtensionState::active;
        case kError:
        case kOutOfDate: return GnomeExtensionState::failed;
        case kUninstalled: return GnomeExtensionState::absent;
        // A state not listed above, such as 2, counts as installed but not running.
        default: return GnomeExtensionState::disabled;
    }
}

GnomeExtensionState gnome_window_extension_state() {
    auto bus = session_bus();
    if (!bus || !bus_name_owner(bus.value->get(), kShell)) return GnomeExtensionState::no_gnome_shell;
    const BusMethod info{kShell, "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo"};
    auto answer = call_bus_method(bus.value->get(), info, g_variant_new("(s)", kGnomeWindowExtensionUuid),
                                  G_VARIANT_TYPE("(a{sv})"), kGnomeShellAnswerMs);
    // The shell owns its name here, so a call that fails or times out reads as absent, not as no
    // shell.
    if (!answer) return GnomeExtensionState::absent;
    VariantPtr dict(g_variant_get_child_value(answer.value->get(), 0));
    return gnome_extension_state_from_info(dict.get());
}

std::optional<std::string> gnome_enable_window_extension() {
    auto bus = session_bus();
    if (!bus) return bus.error;
    const BusMethod enable{kShell, "/org/gnome/Shell", "org.gnome.Shell.Extensions", "EnableExtension"};
    auto answer = call_bus_method(bus.value->get(), enable, g_variant_new("(s)", kGnomeWindowExtensionUuid),
                                  G_VARIANT_TYPE("(b)"), kGnomeShellAnswerMs);
    if (!answer) return answer.error;
    gboolean enabled = FALSE;
    g_variant_get(answer.value->get(), "(b)", &enabled);
    // The call itself can succeed and still carry false, which becomes an error text here.
    if (!enabled) return "GNOME Shell does not know the extension: install it, then log out and in again";
    return std::nullopt;
}

const char* gnome_extension_state_name(GnomeExtensionState state) {
    switch (state) {
        case GnomeExtensionState::no_gnome_shell: return "no-gnome-shell";
        case GnomeExtensionState::absent: return "absent";
        case GnomeExtensionState::disabled: return "disabled";
        case GnomeExtensionState::failed: return "failed";
        case GnomeExtensionState::active: return "active";
    }
    // Reached only by a value outside the enum.
    return "absent";
}

}  // namespace vistrel
