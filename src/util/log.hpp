#pragma once
// One line to the program's log (standard error), written whole and flushed at once, so that lines
// from several threads do not interleave and a crash loses none. Never pass a key or a token.
//
// Values in a line come from outside (window titles, application names, answers, servers' error
// bodies): every control character in a line is written as an escape, so that no value can end the
// line and forge the next one, or pass a sequence to the terminal.
#include <string>
#include <string_view>

namespace vistrel {

// `text` with each control character escaped: "\n", "\r", "\t", "\x1b" and the like, "\u0085" for
// the C1 controls.
std::string escape_log_text(std::string_view text);

// A value between double quotes, escaped as above, and its backslashes and double quotes as "\\"
// and "\"": a value cannot close its quotes and add a field of its own, nor fake an escape.
std::string log_quoted(std::string_view value);

// Writes `line` escaped, then a line end.
void log_line(std::string_view line);

}  // namespace vistrel
