#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <random>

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

std::string temporary_name(const fs::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return "." + target.filename().string() + ".tmp-" + std::to_string(rng());
}

bool write_all(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ReadResult read_file_bytes(const fs::path& path, std::size_t spare_capacity) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return {std::nullopt, errno_text(errno)};
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return {std::nullopt, errno_text(errno)};
    if (S_ISDIR(st.st_mode)) return {std::nullopt, errno_text(EISDIR)};
    // Read straight into the string: files such as the history run to tens of megabytes.
    std::string out;
    std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    out.reserve(expected + spare_capacity);
    out.resize(expected);
    std::size_t got = 0;
    char tail[4096];  // catches a file that grew since fstat
    for (;;) {
        bool into_tail = got == out.size();
        char* dst = into_tail ? tail : out.data() + got;
        std::size_t room = into_tail ? sizeof tail : out.size() - got;
        ssize_t n = ::read(f.fd, dst, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {std::nullopt, errno_text(errno)};
        }
        if (n == 0) break;
        if (into_tail) {
            std::size_t needed = out.size() + static_cast<std::size_t>(n) + spare_capacity;
            if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
            out.append(tail, static_cast<std::size_t>(n));
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return {std::move(out), {}};
}

std::optional<std::string> read_text_file(const fs::path& path) {
    auto r = read_file_bytes(path);
    if (!r.bytes || !is_valid_utf8(*r.bytes)) return std::nullopt;
    return std::move(r.bytes);
}

std::optional<std::string> read_trimmed_file(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> write_file_atomic(const fs::path& path, std::string_view content,
                                             FileAccess access) {
    fs::path dir = path.parent_path();
    fs::path tmp = dir / temporary_name(path);
    mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    Fd f;
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (f.fd < 0) return errno_text(errno);
    auto fail = [&](int err) {
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        return std::optional<std::string>(errno_text(err));
    };
    if (!write_all(f.fd, content)) return fail(errno);
    if (::fsync(f.fd) != 0) return fail(errno);
    if (::close(f.fd) != 0) {
        f.fd = -1;
        int err = errno;
        ::unlink(tmp.c_str());
        return errno_text(err);
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return errno_text(err);
    }
    return std::nullopt;
}

void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace vistrel
