/*
 * Turns the JSON text of a window report into window entries. The text is parsed, its outer shape
 * checked, the windows ordered from the top down, and each shown one made into an entry that is
 * marked as this process's own or not. A missing or wrongly typed field reads as empty, absent or
 * false, so one odd field does not fail the whole report.
 */
#include "platform/linux/wayland/window_report.hpp"

#include <glib.h>

#include <algorithm>

#include "records/decode.hpp"

namespace vistrel {
namespace {

constexpr const char* kNotUnderstood = "the window report is not understood";

std::string text(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> number(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

bool flag(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

bool same_name(std::string_view a, std::string_view b) {
    // An empty id matches nothing, so a window without names is not taken for ours when our own id
    // is empty too. The length is passed along because a view need not end in a null byte.
    return !a.empty() && a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Where the desktop tells the pid, the pid decides; else the application id our windows carry.
bool is_own(const Json& window, const OwnProcess& own) {
    if (auto pid = number(window, "pid")) return static_cast<long>(*pid) == own.pid;
    return same_name(text(window, "app_id"), own.app_id) || same_name(text(window, "class"), own.app_id);
}

WindowEntry entry_of(const Json& window, const OwnProcess& own, const ProgramNameLookup& program_name) {
    WindowEntry e;
    for (const char* key : {"app_id", "class", "instance"}) {
        std::string name = text(window, key);
        // The first non-empty name becomes the owner: with app_id "" and class "dolphin", the
        // owner is "dolphin" and the instance is handed on as a further name.
        if (!e.owner && !name.empty())
            e.owner = std::move(name);
        else
            add_application_name(e, name);
    }
    if (auto pid = number(window, "pid"); pid && program_name)
        if (auto program = program_name(static_cast<long>(*pid))) add_application_name(e, *program);
    e.title = text(window, "title");
    auto x = number(window, "x"), y = number(window, "y");
    auto width = number(window, "width"), height = number(window, "height");
    // A frame counts only with all four numbers and a positive size; otherwise the bounds stay as
    // the entry was created.
    if (x && y && width && height && *width > 0 && *height > 0) e.bounds = Bounds{*x, *y, *width, *height};
    e.own = is_own(window, own);
    return e;
}

// The windows from the top of the stack down: by their stacking numbers where every window has
// one (KWin 5 lists them in another order), else as listed.
std::vector<const Json*> top_to_bottom(const Json& windows) {
    // The pointers lead into the parsed report, which must outlive this list.
    std::vector<const Json*> out;
    for (const auto& w : windows)
        if (w.is_object()) out.push_back(&w);
    // A single window without a number leaves the whole list in its listed order.
    bool numbered =
        std::all_of(out.begin(), out.end(), [](const Json* w) { return number(*w, "stacking").has_value(); });
    // Ascending order matches the listed form, bottom first, so one reversal serves both cases:
    // 12, 3, 7 sorts to 3, 7, 12 and comes out as 12, 7, 3.
    if (numbered)
        std::stable_sort(out.begin(), out.end(), [](const Json* a, const Json* b) {
            return *number(*a, "stacking") < *number(*b, "stacking");
        });
    std::reverse(out.begin(), out.end());
    return out;
}

Outcome<ReportedWindows> read_report(const Json& report, const OwnProcess& own, const ProgramNameLookup& program_name) {
    using R = Outcome<ReportedWindows>;
    if (!report.is_object()) return R::fail(kNotUnderstood);
    if (auto error = text(report, "error"); !error.empty()) return R::fail(error);
    auto windows = report.find("windows");
    if (windows == report.end() || !windows->is_array()) return R::fail(kNotUnderstood);
    ReportedWindows out;
    for (const Json* window : top_to_bottom(*windows)) {
        // Skipped before the focus is looked at, so a focused panel or hidden window is never
        // reported as active.
        if (!flag(*window, "shown") || flag(*window, "desktop_part")) continue;
        WindowEntry entry = entry_of(*window, own, program_name);
        // Copied, since the entry may be moved into the list next. Our own window can be the
        // active one although the list leaves it out.
        if (flag(*window, "active") && !out.active) out.active = entry;
        if (!entry.own) out.front_to_back.push_back(std::move(entry));
    }
    return R::ok(std::move(out));
}

}  // namespace

Outcome<ReportedWindows> read_window_report(std::string_view text, const OwnProcess& own,
                                            const ProgramNameLookup& program_name) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    Json report = Json::parse(text, nullptr, false);
    if (report.is_discarded()) return Outcome<ReportedWindows>::fail("the window report is not JSON");
    return read_report(report, own, program_name);
}

}  // namespace vistrel
