// The history of finished analyses: history.json, a compact JSON array, newest first, at most 100.
//
// Every save reads and rewrites the whole file, screenshots included (tens of megabytes), so the
// stored entries are not decoded into strings and encoded again: simdjson checks each entry and
// the save copies each member's JSON text as it stands.
#include "stores/history.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include "util/files.hpp"

namespace vistrel {
namespace {

namespace od = simdjson::ondemand;

// Saves and clears are read-modify-write of one file: one at a time in this process.
std::mutex history_write_mutex;

constexpr const char* kFields[] = {"id",          "timestamp",         "app_name",  "window_title",
                                   "result_text", "screenshot_base64", "follow_ups"};
constexpr std::size_t kFieldCount = std::size(kFields);
constexpr std::size_t kScreenshot = 5;
constexpr std::size_t kFollowUps = 6;

// One stored entry: each member as compact JSON text ("\"...\"", "null" or the follow-ups'
// array), pointing into the file's bytes or into `owned` of its StoredHistory. An empty
// follow-ups member means the entry has none and is written without it.
using StoredEntry = std::array<std::string_view, kFieldCount>;

struct StoredHistory {
    FileBuffer file;  // the file as read
    std::deque<std::string> owned;  // members that had to be re-encoded
    std::vector<StoredEntry> entries;
};

int field_index(std::string_view key) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (key == kFields[i]) return static_cast<int>(i);
    return -1;
}

// Whether a string's content holds a backslash, a quote or a control character. Screenshots make
// this the hot loop of a save, so it looks at eight bytes at a time.
bool needs_decoding(std::string_view content) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_byte = [&](std::uint64_t w, unsigned char b) {
        return ((w ^ (ones * b)) - ones) & ~(w ^ (ones * b)) & highs;
    };
    auto has_below = [&](std::uint64_t w, unsigned char b) { return (w - ones * b) & ~w & highs; };
    std::size_t i = 0;
    std::uint64_t found = 0;
    for (; i + 8 <= content.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, content.data() + i, 8);
        found |= has_byte(w, '\\') | has_byte(w, '"') | has_below(w, 0x20);
        if ((i & 4095) == 0 && found) return true;
    }
    if (found) return true;
    for (; i < content.size(); ++i) {
        auto c = static_cast<unsigned char>(content[i]);
        if (c == '\\' || c == '"' || c < 0x20) return true;
    }
    return false;
}

// The string member's JSON text. A member without escapes or control characters is taken as it
// stands (the document's UTF-8 was checked by the parser); any other is decoded, which checks its
// escapes, and encoded again.
bool string_member(od::value value, StoredHistory& history, std::string_view& out) {
    std::string_view raw = value.raw_json_token();
    raw = raw.substr(0, raw.find_last_of('"') + 1);
    if (raw.size() < 2 || raw.front() != '"') return false;
    if (!needs_decoding(raw.substr(1, raw.size() - 2))) {
        out = raw;
        return true;
    }
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out = history.owned.emplace_back(Json(std::string(text)).dump());
    return true;
}

// The follow-ups' JSON text when it is an array of turns; a member of any other shape is
// dropped (the entry itself stays).
std::string_view follow_ups_member(od::value value) {
    od::array array;
    std::string_view raw;
    if (value.get_array().get(array) || array.raw_json().get(raw)) return {};
    try {
        auto turns = FieldReader(Json{{"follow_ups", Json::parse(raw)}}).list_or_empty<ConversationTurn>("follow_ups");
        if (turns.empty()) return {};
    } catch (const std::exception&) {
        return {};
    }
    return raw;
}

// Parses the file into stored entries; nothing when it is not an array of history entries.
std::optional<StoredHistory> read_stored(const std::filesystem::path& file) {
    StoredHistory history;
    auto read = read_file_buffer(file, simdjson::SIMDJSON_PADDING);
    if (!read) return std::nullopt;
    history.file = std::move(*read.value);
    // One parser per thread: its buffers are sized for the largest file seen and reused.
    thread_local od::parser parser;
    od::document doc;
    if (parser.iterate(history.file.data(), history.file.size(), history.file.capacity()).get(doc)) return std::nullopt;
    od::array array;
    if (doc.get_array().get(array)) return std::nullopt;
    for (auto element : array) {
        od::object object;
        if (element.get_object().get(object)) return std::nullopt;
        StoredEntry entry;
        std::array<bool, kFieldCount> seen{};
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return std::nullopt;
            int index = field_index(key);
            if (index < 0) continue;  // unknown members are dropped
            od::value value;
            if (field.value().get(value)) return std::nullopt;
            auto i = static_cast<std::size_t>(index);
            if (i == kFollowUps) {
                entry[i] = follow_ups_member(value);
                continue;
            }
            if (i == kScreenshot && value.is_null())
                entry[i] = "null";
            else if (!string_member(value, history, entry[i]))
                return std::nullopt;
            seen[i] = true;
        }
        for (std::size_t i = 0; i < kScreenshot; ++i)
            if (!seen[i]) return std::nullopt;
        if (!seen[kScreenshot]) entry[kScreenshot] = "null";
        history.entries.push_back(entry);
    }
    // Nothing may follow the array.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return history;
}

std::array<std::string, kFieldCount> to_stored(const HistoryEntry& e) {
    Json j = e;
    std::array<std::string, kFieldCount> out;
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (j.contains(kFields[i])) out[i] = j[kFields[i]].dump();
    return out;
}

// The compact JSON text of one entry as pieces: {"id":<member>,"timestamp":<member>,...}
template <class Members>
void append_entry(std::vector<std::string_view>& out, const Members& entry) {
    static constexpr std::string_view kOpenings[kFieldCount] = {
        "{\"id\":",          ",\"timestamp\":",         ",\"app_name\":",  ",\"window_title\":",
        ",\"result_text\":", ",\"screenshot_base64\":", ",\"follow_ups\":"};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (entry[i].empty()) continue;  // an entry without follow-ups
        out.push_back(kOpenings[i]);
        out.push_back(entry[i]);
    }
    out.push_back("}");
}

}  // namespace

std::vector<HistoryEntry> load_history(const std::filesystem::path& file) {
    std::vector<HistoryEntry> out;
    auto stored = read_stored(file);
    if (!stored) return out;
    out.reserve(stored->entries.size());
    for (const auto& s : stored->entries) {
        Json j = Json::object();
        for (std::size_t i = 0; i < kFieldCount; ++i)
            if (!s[i].empty()) j[kFields[i]] = Json::parse(s[i]);
        out.push_back(HistoryEntry::decode(j));
    }
    return out;
}

Outcome<void> save_history_entry(const std::filesystem::path& file, const HistoryEntry& entry) {
    std::lock_guard lock(history_write_mutex);
    auto history = read_stored(file);
    std::vector<StoredEntry> none;
    const auto& stored = history ? history->entries : none;
    std::size_t keep = std::min(stored.size(), kHistoryLimit - 1);
    auto fresh = to_stored(entry);

    // The file is written from pieces that point into the old file's bytes: no joined copy.
    std::vector<std::string_view> out;
    out.reserve((keep + 1) * (2 * kFieldCount + 2) + 2);
    out.push_back("[");
    append_entry(out, fresh);
    for (std::size_t i = 0; i < keep; ++i) {
        out.push_back(",");
        append_entry(out, stored[i]);
    }
    out.push_back("]");
    return write_file_atomic(file, out, FileAccess::owner_only, Durability::at_rename);
}

namespace {

bool has_id(const StoredEntry& entry, const std::string& id) { return Json::parse(entry[0]).get<std::string>() == id; }

// Replaces the file with the stored entries, each copied as it stands.
Outcome<void> write_stored(const std::filesystem::path& file, const std::vector<StoredEntry>& entries) {
    std::vector<std::string_view> out;
    out.reserve(entries.size() * (2 * kFieldCount + 2) + 2);
    out.push_back("[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push_back(",");
        append_entry(out, entries[i]);
    }
    out.push_back("]");
    return write_file_atomic(file, out, FileAccess::owner_only, Durability::at_rename);
}

}  // namespace

Outcome<void> add_history_follow_up(const std::filesystem::path& file, const std::string& id,
                                    const ConversationTurn& turn) {
    std::lock_guard lock(history_write_mutex);
    auto history = read_stored(file);
    if (!history) return Outcome<void>::fail("History entry not found: " + id);
    auto target = std::find_if(history->entries.begin(), history->entries.end(),
                               [&](const StoredEntry& e) { return has_id(e, id); });
    if (target == history->entries.end()) return Outcome<void>::fail("History entry not found: " + id);
    Json turns = (*target)[kFollowUps].empty() ? Json::array() : Json::parse((*target)[kFollowUps]);
    turns.push_back(turn);
    (*target)[kFollowUps] = history->owned.emplace_back(turns.dump());
    return write_stored(file, history->entries);
}

Outcome<void> delete_history_entry(const std::filesystem::path& file, const std::string& id) {
    std::lock_guard lock(history_write_mutex);
    auto history = read_stored(file);
    if (!history) return Outcome<void>::fail("History entry not found: " + id);
    auto kept = std::remove_if(history->entries.begin(), history->entries.end(),
                               [&](const StoredEntry& e) { return has_id(e, id); });
    if (kept == history->entries.end()) return Outcome<void>::fail("History entry not found: " + id);
    history->entries.erase(kept, history->entries.end());
    return write_stored(file, history->entries);
}

Outcome<void> clear_history(const std::filesystem::path& file) {
    std::lock_guard lock(history_write_mutex);
    return write_file_atomic(file, "[]");
}

}  // namespace vistrel
