/*
 * Refuses to build, show, focus or close a window with a message that names it, while URLs are
 * passed to the default handler.
 */
#include "platform/headless_shell.hpp"

#include <gio/gio.h>

#include "platform/url_opener.hpp"

namespace vistrel {
namespace {
ShellError no_window(std::string_view label) {
    return "window " + std::string(label) + " not found: this process has no windows";
}
}  // namespace

ShellError HeadlessShell::build_window(const WindowSpec& spec) {
    return "cannot open window " + spec.label + ": this process has no windows";
}
ShellError HeadlessShell::show_window(std::string_view label) { return no_window(label); }
ShellError HeadlessShell::focus_window(std::string_view label) { return no_window(label); }
ShellError HeadlessShell::close_window(std::string_view label) { return no_window(label); }
ShellError HeadlessShell::open_url(std::string_view url) {
    const Outcome<void> opened = open_url_in_default_handler(url);
    // A default ShellError stands for success; otherwise the opener's own message is passed on.
    return opened ? ShellError() : ShellError(opened.error);
}

}  // namespace vistrel
