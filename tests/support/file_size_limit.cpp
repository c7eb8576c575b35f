/*
 * Lowers the soft file size limit and ignores SIGXFSZ, then restores both from the values saved on
 * construction.
 */
#include "support/file_size_limit.hpp"

#include <stdexcept>

namespace vistrel::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    struct sigaction ignore {};
    // The signal's default action would end the process, so it is ignored before the limit drops.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;  // only the soft limit: it can be raised back afterwards
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
}

}  // namespace vistrel::testing
