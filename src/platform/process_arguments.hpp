#pragma once
// The process's own command line, as other programs see it (ps, /proc/PID/cmdline).
#include <string_view>

namespace vistrel {

// Whether a command-line argument is a vistrel:// link (which may carry sign-in tokens).
bool is_link_argument(std::string_view argument);

// How much of a link may stay visible: its scheme and host ("vistrel://auth"), nothing after.
std::size_t visible_link_prefix(std::string_view link);

// Overwrites every link of `argv` in place past its visible prefix, so that the tokens of a
// sign-in link are not shown to every user of the machine for the life of the process. Call it
// once the arguments have been copied: the links read from `argv` afterwards are cut short.
void hide_link_arguments(int argc, char** argv);

}  // namespace vistrel
