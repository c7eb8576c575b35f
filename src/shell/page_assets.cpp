/*
 * Turns a relative page path into its bytes and a MIME type. The path is checked first, before
 * either source sees it; then a build with pages from disk tries the folder, and the embedded
 * pages come last.
 */
#include "shell/page_assets.hpp"

#include <cstdlib>

#include "util/embedded.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Chosen by the ending alone, case-sensitively; an unknown ending gives the generic binary type.
std::string mime_for(std::string_view path) {
    if (ends_with(path, ".html")) return "text/html";
    if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".json")) return "application/json";
    if (ends_with(path, ".png")) return "image/png";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".woff2")) return "font/woff2";
    return "application/octet-stream";
}

bool safe(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash is caught: for "a/" the second round
    // starts at 2, finds an empty part and refuses the path.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<PageAsset> find_page_asset(std::string_view path) {
    if (!safe(path)) return std::nullopt;
#if VISTREL_PAGES_FROM_DISK
    // A variable that is set but empty counts as unset. A file that cannot be read from the folder
    // falls through to the embedded copy.
    if (const char* dir = std::getenv("VISTREL_PAGES_DIR"); dir && *dir) {
        auto read = read_file_bytes(fs::path(dir) / std::string(path));
        if (read) return PageAsset{std::move(*read.value), mime_for(path)};
    }
#endif
    if (auto bytes = find_embedded(embedded_pages(), path)) return PageAsset{std::string(*bytes), mime_for(path)};
    return std::nullopt;
}

}  // namespace vistrel
