#pragma once
#include <stdexcept>
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

// A command's own failure: the text reaches the page unchanged. Thrown by command bodies and by
// the analysis and the account session they call.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a failed Outcome<void> into the command's failure, its text after `context` ("Failed to save
// shortcut: ").
inline void throw_if_failed(const Outcome<void>& status, const std::string& context = {}) {
    if (!status) throw CommandError(context + status.error);
}

}  // namespace vistrel
