/*
 * Finds command-line arguments that begin with the link scheme, in any letter case, and overwrites
 * what follows their scheme and host in place.
 */
#include "platform/process_arguments.hpp"

#include <cstring>

namespace vistrel {
namespace {

constexpr std::string_view kScheme = "vistrel:";

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

bool is_link_argument(std::string_view argument) {
    if (argument.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = argument[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

std::size_t visible_link_prefix(std::string_view link) {
    std::size_t end = kScheme.size();
    if (link.substr(end, 2) != "//") return end;
    end += 2;
    while (end < link.size() && host_character(link[end])) ++end;
    return end;
}

void hide_link_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !is_link_argument(argv[i])) continue;
        const std::size_t length = std::strlen(argv[i]);
        const std::size_t keep = visible_link_prefix(argv[i]);
        // Afterwards argv holds only the shortened text, so whoever needs the full link must copy
        // it first.
        std::memset(argv[i] + keep, 0, length - keep);
    }
}

}  // namespace vistrel
