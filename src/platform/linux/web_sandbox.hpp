#pragma once
// Whether WebKit can put its web processes in their sandbox here. WebKit makes the sandbox with
// bubblewrap (new namespaces for each web process); where bubblewrap is missing or the system
// refuses it namespaces (some containers), a web process asked to start sandboxed never starts and
// every page stays blank. The probe runs bubblewrap once the way WebKit does.
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

// The bubblewrap program WebKit runs: /usr/bin/bwrap, where Debian's WebKitGTK looks for it.
inline constexpr const char* kBubblewrapProgram = "/usr/bin/bwrap";

// Whether `bubblewrap` can make a sandbox here; fails with why not, in a few words.
Outcome<void> web_sandbox_usable(const std::string& bubblewrap = kBubblewrapProgram);

}  // namespace vistrel
