#pragma once
// Whether WebKit can put its web processes in their sandbox here. WebKit makes the sandbox with
// bubblewrap (new namespaces for each web process); where bubblewrap is missing or the system
// refuses it namespaces (some containers), a web process asked to start sandboxed never starts and
// every page stays blank. The probe runs bubblewrap once the way WebKit does.
#include <optional>
#include <string>

namespace vistrel {

// The bubblewrap program WebKit runs: /usr/bin/bwrap, where Debian's WebKitGTK looks for it.
inline constexpr const char* kBubblewrapProgram = "/usr/bin/bwrap";

// Nothing when `bubblewrap` can make a sandbox here; otherwise why not, in a few words.
std::optional<std::string> web_sandbox_unavailable(const std::string& bubblewrap = kBubblewrapProgram);

}  // namespace vistrel
