// The user's small settings, one text file each in the data directory.
#include <array>

#include "commands/preferences.hpp"

#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "state/data_dir.hpp"
#include "stores/settings.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// An absent setting reads as "", so callers cannot tell it from an empty one and treat both as not
// chosen.
std::string read_preference(const char* file) { return read_setting(file).value_or(""); }

// `failure` is the beginning of the error message, hence the colon and space at its end. The value
// goes to the store as given: trimming and checking are the caller's part, and an empty value is
// written too, not turned into a removal.
void write_preference(const char* file, std::string_view value, const char* failure) {
    throw_if_failed(write_setting(file, value), failure);
}

// The comparison is exact, so "Circle" or "circle " gets the fallback. The getters use it to keep
// an unexpected text in a setting file from reaching the page.
std::string one_of(const std::string& value, std::initializer_list<const char*> allowed, const char* fallback) {
    for (const char* a : allowed)
        if (value == a) return value;
    return fallback;
}

}  // namespace

std::string starting_draw_mode() {
    const std::string setting = read_preference("draw_mode");
    // "latest" is not tested by name: like a missing or unknown value it falls through to the mode
    // used last. With draw_mode "latest" and last_draw_mode "highlight" the result is "highlight";
    // with neither file present it is "circle".
    if (setting == "circle" || setting == "highlight") return setting;
    return read_preference("last_draw_mode") == "highlight" ? "highlight" : "circle";
}

std::vector<CommandSpec> preference_commands() {
    return {
        define_command<>("get_shortcut", Mode::task, {}, [](CallContext&) { return read_preference("shortcut"); }),
        define_command<std::string>("set_shortcut", Mode::task, {"shortcut"},
                                    [](CallContext&, std::string shortcut) {
                                        write_preference("shortcut", trim(shortcut), "Failed to save shortcut: ");
                                    }),
        define_command<>("get_language", Mode::task, {}, [](CallContext&) { return read_preference("language"); }),
        define_command<std::string>("set_language", Mode::task, {"language"},
                                    [](CallContext&, std::string language) {
                                        write_preference("language", trim(language), "Failed to save language: ");
                                    }),
        // The interface's language, apart from the answers' one: a language name, empty for the system's.
        define_command<>("get_interface_language", Mode::task, {},
                         [](CallContext&) { return read_preference("interface_language"); }),
        define_command<std::string>("set_interface_language", Mode::task, {"language"},
                                    [](CallContext& c, std::string language) {
                                        // Trimmed once, so that the file and the event carry the
                                        // same text. A value of white space only becomes "", which
                                        // stands for the system's language.
                                        const std::string chosen = trim(language);
                                        // Written before the event is sent: a failed write throws
                                        // here, and no window switches to a language that was not
                                        // saved.
                                        write_preference("interface_language", chosen,
                                                         "Failed to save interface language: ");
                                        // Open windows (a built-ahead overlay) change language at once.
                                        c.platform.shell.emit("interface-language-changed", chosen);
                                    }),
        define_command<>("get_draw_mode", Mode::task, {},
                         [](CallContext&) {
                             // The fallback "latest" agrees with starting_draw_mode, which also
                             // follows the last mode when the setting is missing or unknown.
                             return one_of(read_preference("draw_mode"), {"highlight", "circle", "latest"}, "latest");
                         }),
        define_command<std::string>("set_draw_mode", Mode::task, {"mode"},
                                    [](CallContext&, std::string mode) {
                                        // None of the allowed names is empty, so "" can serve as
                                        // the mark for "not found". An empty mode is refused in
                                        // the same way.
                                        if (one_of(mode, {"highlight", "circle", "latest"}, "").empty())
                                            throw CommandError("Invalid draw mode: " + mode);
                                        write_preference("draw_mode", mode, "Failed to save draw mode: ");
                                    }),
        define_command<>("get_last_draw_mode", Mode::task, {},
                         [](CallContext&) {
                             // "circle" is also what starting_draw_mode assumes when no last mode
                             // is stored; change the two together.
                             return one_of(read_preference("last_draw_mode"), {"highlight", "circle"}, "circle");
                         }),
        define_command<std::string>("set_last_draw_mode", Mode::task, {"mode"},
                                    [](CallContext&, std::string mode) {
                                        // "latest" is refused here, though set_draw_mode takes it:
                                        // this setting records a mode really used, and
                                        // starting_draw_mode would read any other word as
                                        // "circle".
                                        if (mode != "highlight" && mode != "circle")
                                            throw CommandError("Invalid last draw mode: " + mode);
                                        write_preference("last_draw_mode", mode, "Failed to save last draw mode: ");
                                    }),
        define_command<>("get_onboarding_done", Mode::task, {},
                         [](CallContext&) {
                             std::error_code ec;
                             // Only the presence of the file counts, its content is not read. The
                             // link itself is examined, not its target, so a dangling link counts
                             // as done. The error code overload keeps a failed lookup from
                             // throwing.
                             return fs::exists(fs::symlink_status(data_dir() / "onboarding_done", ec));
                         }),
        define_command<>(
            "set_onboarding_done", Mode::task, {},
            [](CallContext&) { write_preference("onboarding_done", "1", "Failed to save onboarding state: "); }),
        define_command<>("get_debug_mode", Mode::task, {}, [](CallContext& c) { return c.state.debug_mode.get(); }),
        define_command<>("toggle_debug_mode", Mode::task, {},
                         [](CallContext& c) { return c.state.debug_mode.update([](bool& on) { return on = !on; }); }),
        define_command<>("is_dev_build", Mode::main, {},
                         [](CallContext&) { return static_cast<bool>(VISTREL_DEV_BUILD); }),
    };
}

}  // namespace vistrel
