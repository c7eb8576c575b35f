#pragma once
#include <filesystem>
#include <optional>

namespace vistrel {

// The absolute path of the program this process runs, or nothing when the system does not tell.
// A program file that was replaced while running (a package upgrade) gives the new file at the
// same path.
std::optional<std::filesystem::path> running_executable();

}  // namespace vistrel
