/*
 * Holds the desktop code that is the same for every window system. Window ids noted by one
 * function are looked up by another through a shared, locked set, and spare application names are
 * folded into a window entry.
 */
#include "platform/desktop.hpp"

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/platform.hpp"
#include "platform/screen_picture.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// Guards g_own_windows; both functions below hold it for their whole body.
std::mutex g_own_mutex;
std::set<std::uint64_t> g_own_windows;

}  // namespace

void note_own_window(std::uint64_t id, bool exists) {
    std::lock_guard lock(g_own_mutex);
    if (exists)
        g_own_windows.insert(id);
    else
        g_own_windows.erase(id);
}

bool is_own_window(std::uint64_t id) {
    std::lock_guard lock(g_own_mutex);
    return g_own_windows.count(id) > 0;
}

void add_application_name(WindowEntry& entry, std::string_view name) {
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    std::string text = trim(valid);
    g_free(valid);
    if (text.empty()) return;
    // Folding covers ASCII only: "firefox" is dropped beside an owner "Firefox", while accented
    // letters must match exactly.
    const std::string folded = to_lower_ascii(text);
    auto same = [&](const std::string& other) { return to_lower_ascii(other) == folded; };
    if ((entry.owner && same(*entry.owner)) || std::any_of(entry.names.begin(), entry.names.end(), same)) return;
    entry.names.push_back(std::move(text));
}

Outcome<std::shared_ptr<const ScreenPicture>> Desktop::capture_picture(const Bounds& area, double scale) {
    using Picture = Outcome<std::shared_ptr<const ScreenPicture>>;
    auto image = capture(area, scale);
    if (!image) return Picture::fail(image.error);
    return Picture::ok(std::make_shared<const ScreenPicture>(std::move(*image.value)));
}

Desktop& desktop_of(Platform& platform) {
    // Lives as long as the process, so the returned reference stays valid for a platform without a
    // desktop.
    static UnavailableDesktop none("no desktop is available to this process");
    return platform.desktop ? *platform.desktop : none;
}

}  // namespace vistrel
