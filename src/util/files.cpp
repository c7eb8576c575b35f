/*
 * Loads files into memory and replaces them on disk through POSIX calls, reporting failures as
 * system error text. Whole-file reads meet in read_file_buffer, which maps a regular file and
 * otherwise copies it to the heap; the byte, text and trimmed readers are layers over it, each
 * stricter about what counts as content. Prefix reads use their own loop. Writes fill a temporary
 * file beside the target, and the rename comes last, so every earlier failure leaves the target
 * untouched.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace vistrel {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// RAII file descriptor so every early return closes it.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The name has no folder part, so the caller must add the target's own: a rename only works within
// one filesystem. The generator is per thread and needs no lock.
std::string temporary_name(const fs::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return "." + target.filename().string() + ".tmp-" + std::to_string(rng());
}

// Writes every piece in order, many at a time (writev), resuming after short writes.
bool write_pieces(int fd, std::span<const std::string_view> pieces) {
    // Empty pieces are left out, so every entry holds at least one byte. With nothing but empty
    // pieces the loop never runs and the result is success.
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (auto p : pieces)
        if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    std::size_t next = 0;
    while (next < iov.size()) {
        // writev rejects more than IOV_MAX entries in one call, so longer lists go out in batches.
        int count = static_cast<int>(std::min<std::size_t>(iov.size() - next, IOV_MAX));
        ssize_t n = ::writev(fd, iov.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write can end inside a piece. With pieces of 5 and 4 bytes and n = 7, the first
        // is passed over, left becomes 2, and the second entry is moved on by 2 with 2 bytes still
        // to go.
        auto left = static_cast<std::size_t>(n);
        while (next < iov.size() && left >= iov[next].iov_len) left -= iov[next++].iov_len;
        if (left > 0) {
            iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
            iov[next].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
    if (this != &other) {
        this->~FileBuffer();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        // The zero left in the source keeps its destructor from unmapping the region that now
        // belongs to this object.
        mapped_length_ = std::exchange(other.mapped_length_, 0);
        heap_ = std::move(other.heap_);
    }
    return *this;
}

FileBuffer::~FileBuffer() {
    if (mapped_length_) ::munmap(const_cast<char*>(data_), mapped_length_);
    mapped_length_ = 0;
    data_ = nullptr;
}

// Friend of FileBuffer that fills its private fields. Both functions set them only after the last
// step that can fail, so a failed map leaves the buffer empty and ready for read.
struct FileBufferAccess {
    // Maps the file into an anonymous region one padding longer; the bytes past the end of the
    // file read as zero (the rest of its last page, then the anonymous pages).
    static bool map(FileBuffer& buf, int fd, std::size_t size, std::size_t padding) {
        std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages. With 4096-byte pages, size 4096 and padding 64 give 8192: the
        // file fills the first page and the padding falls in the second, anonymous one.
        std::size_t length = (size + padding + page - 1) / page * page;
        void* region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return false;
        // MAP_FIXED puts the file over the start of the region just reserved, so one munmap of the
        // full length later releases both parts.
        if (size > 0 && ::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
            ::munmap(region, length);
            return false;
        }
        buf.data_ = static_cast<const char*>(region);
        buf.size_ = size;
        buf.capacity_ = length;
        buf.mapped_length_ = length;
        return true;
    }

    // Reads until the end (for files whose size fstat does not know, such as /proc files).
    static std::optional<std::string> read(FileBuffer& buf, int fd, std::size_t hint, std::size_t padding) {
        // The extra byte leaves room for the read that reports the end: a hint of 5000 gives 5001,
        // and an unchanged file is read without growing the block. Padding is allocated on top of
        // capacity, so the final memset always fits.
        std::size_t capacity = std::max<std::size_t>(hint + 1, 4096);
        std::unique_ptr<char[]> data(new char[capacity + padding]);
        std::size_t size = 0;
        for (;;) {
            if (size == capacity) {
                std::unique_ptr<char[]> bigger(new char[2 * capacity + padding]);
                std::memcpy(bigger.get(), data.get(), size);
                data = std::move(bigger);
                capacity *= 2;
            }
            ssize_t n = ::read(fd, data.get() + size, capacity - size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno_text(errno);
            }
            if (n == 0) break;
            size += static_cast<std::size_t>(n);
        }
        std::memset(data.get() + size, 0, padding);
        buf.heap_ = std::move(data);
        buf.data_ = buf.heap_.get();
        buf.size_ = size;
        buf.capacity_ = size + padding;
        return std::nullopt;
    }
};

namespace {

// Opens `path` for reading and tells what it is; the error text when it cannot be read (a folder
// cannot).
std::optional<std::string> open_for_reading(const fs::path& path, Fd& f, struct stat& st) {
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return errno_text(errno);
    if (::fstat(f.fd, &st) != 0) return errno_text(errno);
    // open succeeds on a folder with O_RDONLY, so it has to be turned away here. The caller's Fd
    // closes the descriptor.
    if (S_ISDIR(st.st_mode)) return errno_text(EISDIR);
    return std::nullopt;
}

}  // namespace

Outcome<FileBuffer> read_file_buffer(const fs::path& path, std::size_t padding) {
    Fd f;
    struct stat st {};
    if (auto err = open_for_reading(path, f, st)) return Outcome<FileBuffer>::fail(*err);
    FileBuffer buf;
    auto size = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
    // The mapping stays valid after f closes the descriptor. Files reporting size zero skip it,
    // since /proc files do so despite having content; mapping does not move the file offset, so
    // the fallback still reads from the start.
    if (S_ISREG(st.st_mode) && size > 0 && FileBufferAccess::map(buf, f.fd, size, padding))
        return Outcome<FileBuffer>::ok(std::move(buf));
    if (auto err = FileBufferAccess::read(buf, f.fd, size, padding)) return Outcome<FileBuffer>::fail(*err);
    return Outcome<FileBuffer>::ok(std::move(buf));
}

Outcome<std::string> read_file_bytes(const fs::path& path) {
    auto r = read_file_buffer(path);
    if (!r) return Outcome<std::string>::fail(std::move(r.error));
    return Outcome<std::string>::ok(std::string(r.value->view()));
}

Outcome<std::string> read_file_prefix(const fs::path& path, std::size_t max_bytes) {
    Fd f;
    struct stat st {};
    if (auto err = open_for_reading(path, f, st)) return Outcome<std::string>::fail(*err);
    // The whole max_bytes is allocated up front, whatever the file's length, and cut down to what
    // was read.
    std::string bytes(max_bytes, '\0');
    std::size_t size = 0;
    while (size < max_bytes) {
        ssize_t n = ::read(f.fd, bytes.data() + size, max_bytes - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Outcome<std::string>::fail(errno_text(errno));
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);
    return Outcome<std::string>::ok(std::move(bytes));
}

std::optional<std::string> read_text_file(const fs::path& path) {
    auto r = read_file_bytes(path);
    if (!r || !is_valid_utf8(*r.value)) return std::nullopt;
    return std::move(r.value);
}

std::optional<std::string> read_trimmed_file(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Outcome<void> write_file_atomic(const fs::path& path, std::string_view content, FileAccess access,
                                Durability durability) {
    return write_file_atomic(path, std::span<const std::string_view>(&content, 1), access, durability);
}

Outcome<void> write_file_atomic(const fs::path& path, std::span<const std::string_view> pieces, FileAccess access,
                                Durability durability) {
    fs::path tmp = path.parent_path() / temporary_name(path);
    mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    Fd f;
    // O_EXCL makes an existing file of the same name an error rather than something to overwrite.
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (f.fd < 0) return Outcome<void>::fail(errno_text(errno));
    // Callers pass errno by value, so the close and unlink in here cannot change the reported
    // error.
    auto fail = [&](int err) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        return Outcome<void>::fail(errno_text(err));
    };
    if (!write_pieces(f.fd, pieces)) return fail(errno);
    // The bytes must be on disk before the rename makes them the file.
    if (durability == Durability::synced && ::fsync(f.fd) != 0) return fail(errno);
    // Ownership leaves f before the close, so neither fail nor the destructor closes the same
    // number again. The result is checked because some filesystems report write errors only at
    // close.
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    return Outcome<void>::ok();
}

void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace vistrel
