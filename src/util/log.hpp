#pragma once
// One line to the program's log (standard error), written whole and flushed at once, so that lines
// from several threads do not interleave and a crash loses none. Never pass a key or a token.
#include <cstdio>
#include <string>

namespace vistrel {

inline void log_line(const std::string& line) {
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vistrel
