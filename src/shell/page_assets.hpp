#pragma once
// The pages served under vistrel://app/: compiled into the program. The test build's
// vistrel-pages-from-disk (VISTREL_PAGES_FROM_DISK) takes them from the folder named by
// VISTREL_PAGES_DIR first, for the stand-in pages of the end-to-end tests; the application never does.
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

struct PageAsset {
    std::string bytes;
    std::string mime_type;
};

// `path` relative to the pages folder, '/' separated; nothing for a missing file or a path that
// tries to leave the folder.
std::optional<PageAsset> find_page_asset(std::string_view path);

// The policy every page is served with.
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self' vistrel://app; style-src 'self' vistrel://app; "
    "img-src 'self' vistrel://app data:; font-src 'self' vistrel://app; connect-src 'none'; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace vistrel
