// The history of finished analyses: history.json, a compact JSON array, newest first, at most 100.
//
// Every save reads and rewrites the whole file, screenshots included (tens of megabytes), so the
// stored entries are not decoded into strings and encoded again: simdjson checks each entry and
// the save copies each member's JSON text as it stands.
#include "commands/history.hpp"

#include <simdjson.h>

#include <algorithm>
#include <mutex>

#include "app/core/data_dir.hpp"
#include "commands/command_groups.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

namespace od = simdjson::ondemand;

// Saves and clears are read-modify-write of one file: one at a time in this process.
std::mutex history_write_mutex;

constexpr const char* kFields[] = {"id", "timestamp", "app_name", "window_title", "result_text",
                                   "screenshot_base64"};
constexpr std::size_t kFieldCount = std::size(kFields);
constexpr std::size_t kScreenshot = kFieldCount - 1;

// One stored entry: each member as compact JSON text ("\"...\"" or "null").
using StoredEntry = std::array<std::string, kFieldCount>;

int field_index(std::string_view key) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (key == kFields[i]) return static_cast<int>(i);
    return -1;
}

// The member's JSON text, re-encoded only if the file held raw control characters in the string.
bool string_member(od::value value, std::string& out) {
    std::string_view raw = value.raw_json_token();
    raw = raw.substr(0, raw.find_last_of('"') + 1);
    std::string_view text;
    if (value.get_string().get(text)) return false;
    bool has_control = std::any_of(raw.begin(), raw.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
    });
    out = has_control ? Json(std::string(text)).dump() : std::string(raw);
    return true;
}

// Parses the file into stored entries; nothing when it is not an array of history entries.
std::optional<std::vector<StoredEntry>> read_stored(const std::filesystem::path& file) {
    auto bytes = read_file_bytes(file, simdjson::SIMDJSON_PADDING).bytes;
    if (!bytes) return std::nullopt;
    od::parser parser;
    od::document doc;
    if (parser.iterate(bytes->data(), bytes->size(), bytes->capacity()).get(doc)) return std::nullopt;
    od::array array;
    if (doc.get_array().get(array)) return std::nullopt;
    std::vector<StoredEntry> entries;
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
            auto& slot = entry[static_cast<std::size_t>(index)];
            if (static_cast<std::size_t>(index) == kScreenshot && value.is_null()) {
                slot = "null";
            } else if (!string_member(value, slot)) {
                return std::nullopt;
            }
            seen[static_cast<std::size_t>(index)] = true;
        }
        for (std::size_t i = 0; i < kScreenshot; ++i)
            if (!seen[i]) return std::nullopt;
        if (!seen[kScreenshot]) entry[kScreenshot] = "null";
        entries.push_back(std::move(entry));
    }
    // Nothing may follow the array.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return entries;
}

StoredEntry to_stored(const HistoryEntry& e) {
    Json j = e;
    StoredEntry out;
    for (std::size_t i = 0; i < kFieldCount; ++i) out[i] = j[kFields[i]].dump();
    return out;
}

void append_entry(std::string& out, const StoredEntry& entry) {
    out += '{';
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (i) out += ',';
        out += '"';
        out += kFields[i];
        out += "\":";
        out += entry[i];
    }
    out += '}';
}

}  // namespace

std::vector<HistoryEntry> load_history(const std::filesystem::path& file) {
    std::vector<HistoryEntry> out;
    auto stored = read_stored(file);
    if (!stored) return out;
    out.reserve(stored->size());
    for (const auto& s : *stored) {
        Json j = Json::object();
        for (std::size_t i = 0; i < kFieldCount; ++i) j[kFields[i]] = Json::parse(s[i]);
        out.push_back(HistoryEntry::decode(j));
    }
    return out;
}

std::optional<std::string> save_history_entry(const std::filesystem::path& file,
                                              const HistoryEntry& entry) {
    std::lock_guard lock(history_write_mutex);
    auto stored = read_stored(file).value_or(std::vector<StoredEntry>{});
    std::size_t keep = std::min(stored.size(), kHistoryLimit - 1);
    StoredEntry fresh = to_stored(entry);

    std::size_t size = 2;
    for (std::size_t i = 0; i < keep; ++i)
        for (const auto& member : stored[i]) size += member.size() + 24;
    for (const auto& member : fresh) size += member.size() + 24;
    std::string out;
    out.reserve(size);
    out += '[';
    append_entry(out, fresh);
    for (std::size_t i = 0; i < keep; ++i) {
        out += ',';
        append_entry(out, stored[i]);
    }
    out += ']';
    return write_file_atomic(file, out);
}

std::optional<std::string> clear_history(const std::filesystem::path& file) {
    std::lock_guard lock(history_write_mutex);
    return write_file_atomic(file, "[]");
}

std::vector<CommandSpec> history_commands() {
    return {
        define_command<>("get_history", Mode::task, {},
                         [](CallContext&) { return Json(load_history(data_dir() / "history.json")); }),
        define_command<HistoryEntry>("save_history_entry", Mode::task, {"entry"},
                                     [](CallContext&, HistoryEntry entry) {
                                         if (auto err = save_history_entry(data_dir() / "history.json", entry))
                                             throw CommandError(*err);
                                     }),
        define_command<>("clear_history", Mode::task, {},
                         [](CallContext&) {
                             if (auto err = clear_history(data_dir() / "history.json"))
                                 throw CommandError(*err);
                         }),
    };
}

}  // namespace vistrel
