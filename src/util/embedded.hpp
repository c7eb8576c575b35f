#pragma once
// Files compiled into the program (see cmake/embed.cmake).
#include <optional>
#include <string_view>
#include <vector>

namespace vistrel {

struct EmbeddedFile {
    std::string_view path;  // relative to the embedded folder, '/' separated
    std::string_view bytes;
};

// One accessor per embedded set; each is defined by a generated source.
const std::vector<EmbeddedFile>& embedded_analysis_config();
const std::vector<EmbeddedFile>& embedded_pages();
const std::vector<EmbeddedFile>& embedded_shortcut_keys();
const std::vector<EmbeddedFile>& embedded_overlay_hint();

inline std::optional<std::string_view> find_embedded(const std::vector<EmbeddedFile>& files, std::string_view path) {
    for (const auto& f : files)
        if (f.path == path) return f.bytes;
    return std::nullopt;
}

}  // namespace vistrel
