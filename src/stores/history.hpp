#pragma once
// The history of finished analyses: history.json in the data directory.
#include <filesystem>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "util/outcome.hpp"

namespace vistrel {

inline constexpr std::size_t kHistoryLimit = 100;

// The stored entries, newest first; empty when the file is missing or not a history.
std::vector<HistoryEntry> load_history(const std::filesystem::path& file);

// Puts `entry` first, keeps the newest 100 and replaces the file. A failure carries the system's
// error text.
Outcome<void> save_history_entry(const std::filesystem::path& file, const HistoryEntry& entry);

// Appends a later turn of the conversation to the newest entry with `id` and replaces the file.
// A failure carries the system's error text, or that no such entry is stored.
Outcome<void> add_history_follow_up(const std::filesystem::path& file, const std::string& id,
                                    const ConversationTurn& turn);

// Removes the entry with `id` (every entry of that id) and replaces the file. A failure carries the
// system's error text, or that no such entry is stored; the file then stays as it was.
Outcome<void> delete_history_entry(const std::filesystem::path& file, const std::string& id);

Outcome<void> clear_history(const std::filesystem::path& file);

}  // namespace vistrel
