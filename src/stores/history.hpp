#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace vistrel {

inline constexpr std::size_t kHistoryLimit = 100;

// The stored entries, newest first; empty when the file is missing or not a history.
std::vector<HistoryEntry> load_history(const std::filesystem::path& file);

// Puts `entry` first, keeps the newest 100 and replaces the file. Returns the system's error text.
std::optional<std::string> save_history_entry(const std::filesystem::path& file, const HistoryEntry& entry);

// Appends a later turn of the conversation to the newest entry with `id` and replaces the file.
// Returns the system's error text, or that no such entry is stored.
std::optional<std::string> add_history_follow_up(const std::filesystem::path& file, const std::string& id,
                                                 const ConversationTurn& turn);

std::optional<std::string> clear_history(const std::filesystem::path& file);

}  // namespace vistrel
