#pragma once
// The one way the core reads and writes its files.
//
// Reads are forgiving (a missing, unreadable or non-UTF-8 file is "nothing"); writes replace the
// file atomically: the bytes go to a temporary file in the same folder, are flushed to disk and
// renamed over the target, so a crash or a full disk never leaves a truncated file behind.
#include <filesystem>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace vistrel {

namespace fs = std::filesystem;

enum class FileAccess {
    owner_only,  // 0600 from the first byte: every file of the data directory
    readable_by_others,  // 0666 less the umask: files other programs read (the autostart entry, icons)
};

// Whole file as UTF-8 text; nothing when missing, unreadable or not UTF-8.
std::optional<std::string> read_text_file(const fs::path& path);

// Whole file as bytes, or the system's error text.
Outcome<std::string> read_file_bytes(const fs::path& path);

// The first `max_bytes` bytes of the file (all of a shorter one), or the system's error text.
// Nothing past them is read.
Outcome<std::string> read_file_prefix(const fs::path& path, std::size_t max_bytes);

// Whole file, read-only, with `padding` zero bytes readable past the end (for parsers that read
// ahead). The file is mapped rather than copied: the history runs to tens of megabytes and is read
// on every save. Falls back to reading for files that cannot be mapped.
class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(FileBuffer&& other) noexcept { *this = std::move(other); }
    FileBuffer& operator=(FileBuffer&& other) noexcept;
    ~FileBuffer();

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }  // size() + padding, at least
    std::string_view view() const { return {data_, size_}; }

private:
    friend struct FileBufferAccess;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_length_ = 0;  // non-zero: data_ is a mapping of this length
    std::unique_ptr<char[]> heap_;  // otherwise it lives here
};
Outcome<FileBuffer> read_file_buffer(const fs::path& path, std::size_t padding = 0);

// read_text_file, trimmed; nothing when the file is missing or empty after trimming.
std::optional<std::string> read_trimmed_file(const fs::path& path);

enum class Durability {
    synced,  // on disk before the rename (fsync): small settings and credentials
    at_rename,  // left to the filesystem's ordering of a replace-by-rename (ext4 writes the data
    // before it commits the rename): large files rewritten often, such as the history
};

// Replaces `path` atomically with `content`; a failure carries the system's error text.
// Either way a crash or a full disk leaves the old file or the new one, never a mix.
Outcome<void> write_file_atomic(const fs::path& path, std::string_view content,
                                FileAccess access = FileAccess::owner_only, Durability durability = Durability::synced);

// The same with the content given as consecutive pieces (written without joining them first).
Outcome<void> write_file_atomic(const fs::path& path, std::span<const std::string_view> pieces,
                                FileAccess access = FileAccess::owner_only, Durability durability = Durability::synced);

// Removes a file; a missing file or a failure is ignored.
void remove_file_quietly(const fs::path& path);

}  // namespace vistrel
