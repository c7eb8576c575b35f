#include "state/data_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vistrel {
namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// Narrows the object open at `fd` to its owner's permissions when the user owns it.
void drop_others_permissions(int fd, mode_t expected_type) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != expected_type || st.st_uid != ::geteuid()) return;
    if (st.st_mode & kOthersBits) ::fchmod(fd, st.st_mode & ~kOthersBits & 07777);
}

}  // namespace

std::optional<std::filesystem::path> user_data_folder() {
    // Read the environment on every call (GLib caches g_get_user_data_dir for the process), so a
    // test or the command runner can point XDG_DATA_HOME elsewhere.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && g_path_is_absolute(xdg))
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path data_dir_path() { return user_data_folder().value_or(std::filesystem::path(".")) / kBundleId; }

std::filesystem::path data_dir() {
    auto dir = data_dir_path();
    create_private_folder(dir);
    return dir;
}

Outcome<void> create_private_folder(const std::filesystem::path& dir) {
    std::error_code ignored;  // a parent that cannot be made shows as the folder's own failure
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ignored);
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return Outcome<void>::ok();
    return Outcome<void>::fail(std::strerror(errno));
}

void restrict_data_dir_to_owner() {
    const auto dir = data_dir_path();
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return;
    drop_others_permissions(dir_fd, S_IFDIR);  // first the folder: nobody else can open what is in it
    DIR* entries = ::fdopendir(dir_fd);
    if (!entries) {
        ::close(dir_fd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        // O_NOFOLLOW and O_NONBLOCK: a link is never followed, a named pipe never waited on.
        int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        drop_others_permissions(fd, S_IFREG);
        ::close(fd);
    }
    ::closedir(entries);  // closes dir_fd too
}

}  // namespace vistrel
