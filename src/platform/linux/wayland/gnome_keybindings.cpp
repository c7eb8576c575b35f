/*
 * Finds out whether GNOME already uses a key combination, and for what. gnome_binding_holding goes
 * through the schemas in kBindingSchemas, binding_in_schema through the keys of each, and
 * value_holds through the accelerators of one value, which parse_gnome_accelerator turns into
 * KeyCombos to compare. Both sides of the comparison carry lower-case keysyms, so a new caller of
 * the inner functions must lower its combination first. The first match ends the search and is
 * reported as text.
 */
#include "platform/linux/wayland/gnome_keybindings.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include "util/text.hpp"

namespace vistrel {
namespace {

// The settings in which GNOME Shell, mutter and the settings daemon keep their key bindings.
constexpr const char* kBindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// GTK's modifier names, as GNOME's settings write them; 0 for one that no shortcut of ours uses.
std::optional<unsigned> modifier_named(const std::string& name) {
    // Names arrive in lower case, as the caller converts them.
    if (name == "shift") return kModShift;
    if (name == "control" || name == "ctrl" || name == "primary") return kModCtrl;
    if (name == "alt" || name == "mod1") return kModAlt;
    if (name == "super" || name == "mod4") return kModSuper;
    if (name == "meta" || name == "hyper" || name == "release" || name == "mod2" || name == "mod3" || name == "mod5")
        return 0u;
    // Nothing, unlike 0, makes the caller reject the whole accelerator.
    return std::nullopt;
}

std::uint32_t lower_keysym(std::uint32_t keysym) {
    KeySym lower_case = 0, upper_case = 0;
    // Lets "<Super>A" and "<Super>a" compare equal. A keysym without case, such as that of space,
    // comes back unchanged.
    XConvertCase(keysym, &lower_case, &upper_case);
    return static_cast<std::uint32_t>(lower_case);
}

// Whether any accelerator of a binding's value ("as" or "s") names `combo`.
bool value_holds(GVariant* value, const KeyCombo& combo) {
    auto matches = [&](const char* text) {
        auto parsed = parse_gnome_accelerator(text);
        return parsed && *parsed == combo;
    };
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return matches(g_variant_get_string(value, nullptr));
    // Keys of other types, such as switches and numbers, hold no accelerators and never match.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const char* text = nullptr;
    // "&s" lends a pointer into `value` that needs no freeing, and returning in mid-loop leaks
    // nothing as the iterator lives on the stack.
    while (g_variant_iter_next(&iter, "&s", &text))
        if (matches(text)) return true;
    return false;
}

std::string binding_in_schema(GSettingsSchema* schema, const KeyCombo& combo) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    std::string found;
    for (gchar** key = keys; *key && found.empty(); ++key) {
        // This is the value in effect: the user's, or the default when none is set. The
        // custom-keybindings key of the media-keys schema holds settings paths, which name no key
        // and so match nothing.
        GVariant* value = g_settings_get_value(settings, *key);
        if (value_holds(value, combo)) {
            GSettingsSchemaKey* schema_key = g_settings_schema_get_key(schema, *key);
            const char* summary = g_settings_schema_key_get_summary(schema_key);
            // Prefers the schema's readable summary and falls back to the key's name. The text is
            // copied into `found` before its owners are released below.
            found = summary && *summary ? summary : *key;
            g_settings_schema_key_unref(schema_key);
        }
        g_variant_unref(value);
    }
    g_strfreev(keys);
    g_object_unref(settings);
    return found;
}

}  // namespace

std::optional<KeyCombo> parse_gnome_accelerator(std::string_view text) {
    // Only what follows the last space is parsed: "word <Super>a" is read as "<Super>a".
    std::size_t space = text.find_last_of(' ');
    if (space != std::string_view::npos) text.remove_prefix(space + 1);
    KeyCombo combo;
    // Takes one modifier per round. "<Shift><Super>space" sets kModShift, then kModSuper, and
    // leaves "space" for the keysym lookup.
    while (!text.empty() && text.front() == '<') {
        std::size_t close = text.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        auto mod = modifier_named(to_lower_ascii(text.substr(1, close - 1)));
        if (!mod) return std::nullopt;
        combo.modifiers |= *mod;
        text.remove_prefix(close + 1);
    }
    // Modifiers alone, or an empty string, make no combination.
    if (text.empty()) return std::nullopt;
    KeySym keysym = XStringToKeysym(std::string(text).c_str());
    // Text that names no key, such as "disabled", ends here and thus matches no combination.
    if (keysym == NoSymbol) return std::nullopt;
    combo.keysym = lower_keysym(static_cast<std::uint32_t>(keysym));
    return combo;
}

std::string gnome_binding_holding(const KeyCombo& combo) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return {};
    // Lowered once here, as parse_gnome_accelerator lowers each binding; without it a combination
    // given with an upper-case letter would match nothing.
    KeyCombo wanted{combo.modifiers, lower_keysym(combo.keysym)};
    for (const char* id : kBindingSchemas) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        // Looking a schema up first lets one that this GNOME does not have be skipped instead of
        // aborting the process.
        if (!schema) continue;
        std::string found = binding_in_schema(schema, wanted);
        g_settings_schema_unref(schema);
        // With several holders, the order of kBindingSchemas decides which one is named.
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace vistrel
