#pragma once
// The one way the core reads and writes its files.
//
// Reads are forgiving (a missing, unreadable or non-UTF-8 file is "nothing"); writes replace the
// file atomically: the bytes go to a temporary file in the same folder, are flushed to disk and
// renamed over the target, so a crash or a full disk never leaves a truncated file behind.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

namespace fs = std::filesystem;

enum class FileAccess {
    normal,      // 0666 less the umask
    owner_only,  // 0600 from the first byte: credentials
};

// Whole file as UTF-8 text; nothing when missing, unreadable or not UTF-8.
std::optional<std::string> read_text_file(const fs::path& path);

// Whole file as bytes, or the system's error text.
struct ReadResult {
    std::optional<std::string> bytes;
    std::string error;
};
// `spare_capacity` reserves that many bytes past the end (for parsers that read ahead).
ReadResult read_file_bytes(const fs::path& path, std::size_t spare_capacity = 0);

// read_text_file, trimmed; nothing when the file is missing or empty after trimming.
std::optional<std::string> read_trimmed_file(const fs::path& path);

// Replaces `path` atomically with `content`. Returns the system's error text, or nothing on success.
std::optional<std::string> write_file_atomic(const fs::path& path, std::string_view content,
                                             FileAccess access = FileAccess::normal);

// Removes a file; a missing file or a failure is ignored.
void remove_file_quietly(const fs::path& path);

}  // namespace vistrel
