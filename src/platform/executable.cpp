#include "platform/executable.hpp"

#include <string>
#include <system_error>

namespace vistrel {

std::optional<std::filesystem::path> running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    // The kernel marks a program file that was replaced or removed since the start.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string text = path.string();
    if (text.ends_with(kDeleted)) {
        std::filesystem::path replacement = text.substr(0, text.size() - kDeleted.size());
        if (std::filesystem::exists(replacement, ec)) return replacement;
    }
    return path;
}

}  // namespace vistrel
