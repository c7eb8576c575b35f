#pragma once
// Makes file writes fail the way a full disk does, for any user (root included, which folder
// permissions do not stop): while a FileSizeLimit lives, no file of this process may grow beyond
// `bytes`, and a write past it fails with EFBIG ("File too large") instead of raising SIGXFSZ.
#include <sys/resource.h>

#include <csignal>

namespace vistrel::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    struct sigaction saved_action_ {};
};

}  // namespace vistrel::testing
