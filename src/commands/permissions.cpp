// Screen-recording and accessibility permissions. An X11 session has neither gate: the screen can be
// read whenever the display can be reached, and reading windows needs no grant. On Wayland screen
// recording is granted when the capture path works: wlr-screencopy, or a screenshot portal the user
// has not refused (asking again goes through the portal, which asks the user). There is no settings
// pane to open for either, so opening one succeeds without doing anything.
#include "commands/command_groups.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace vistrel {
namespace {

Json recording(CallContext& c) { return Json{{"granted", desktop_of(c.platform).can_capture_screen()}}; }
Json request_recording(CallContext& c) { return Json{{"granted", desktop_of(c.platform).request_screen_capture()}}; }

}  // namespace

std::vector<CommandSpec> permission_commands() {
    return {
        define_command<>("check_screen_recording_permission", Mode::task, {}, recording),
        define_command<>("request_screen_recording_permission", Mode::task, {}, request_recording),
        define_command<>("open_screen_recording_settings", Mode::task, {}, [](CallContext&) {}),
        define_command<>("check_accessibility_permission", Mode::task, {}, [](CallContext&) { return true; }),
        define_command<>("open_accessibility_settings", Mode::task, {}, [](CallContext&) {}),
    };
}

}  // namespace vistrel
