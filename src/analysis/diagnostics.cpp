#include "analysis/diagnostics.hpp"

#include "util/log.hpp"

namespace vistrel {

void api_log(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    log_line(line);  // escapes what the values in the line carry
}

}  // namespace vistrel
