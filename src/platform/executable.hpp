#pragma once
// Programs and processes as /proc tells of them: the program this process runs, how to run it
// again, and the whole names of other processes.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/outcome.hpp"

namespace vistrel {

// The absolute path of the program this process runs, or nothing when the system does not tell.
// A program file that was replaced while running (a package upgrade) gives the new file at the
// same path.
std::optional<std::filesystem::path> running_executable();

// running_executable() as it was at the first call, which the entry point makes at start: the
// program file to run again, whatever it is called and however it was started.
const std::optional<std::filesystem::path>& launched_executable();

// The command line that runs `program` again in place of this process: the program, then the
// launch arguments that followed its name less the vistrel: links among them (a link did its
// work at the launch; handing it over again would sign a signed-out user back in).
std::vector<std::string> relaunch_command(const std::filesystem::path& program,
                                          const std::vector<std::string>& launch_arguments);

// Whether `program` can be started in place of this process now; fails with why not (moved or
// removed since the start, not a file, not executable). A restart asks before it lets go of what
// the running process still needs, such as its name on the session bus.
Outcome<void> check_relaunch(const std::filesystem::path& program);

// The whole name of a process: the file name of its program, else of the first word of its command
// line when the kernel's 15-byte name begins it, else that short name. `proc` is where the
// process table is mounted.
std::optional<std::string> process_name(pid_t pid, const std::filesystem::path& proc = "/proc");

// Whether a process is one of the kernel's own threads (PF_KTHREAD in its stat flags).
bool is_kernel_thread(pid_t pid, const std::filesystem::path& proc = "/proc");

// Whole names of the running user-space processes (kernel threads left out), sorted by bytes,
// each once.
std::vector<std::string> running_process_names(const std::filesystem::path& proc = "/proc");

}  // namespace vistrel
