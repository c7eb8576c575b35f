#include "analysis/diagnostics.hpp"

#include <cstdio>

namespace vistrel {

void api_log(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vistrel
