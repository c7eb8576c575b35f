/*
 * Lets a test order its threads by what they have reached instead of by sleeping for a guessed
 * time. One part polls /proc for the kernel's state of a thread, the other is a gate built on one
 * mutex, one condition variable and two flags.
 */
#include "support/thread_state.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vistrel::testing {

pid_t current_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

namespace {

char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const std::size_t name_end = stat.rfind(')');  // the name may hold spaces and parentheses
    // The state letter stands two places after the last ')': "12 (a) b) S 1" gives 'S'. A thread
    // that is gone gives '?', which never ends the wait below.
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

}  // namespace

void wait_until_thread_sleeps(pid_t tid) {
    while (thread_state(tid) != 'S') std::this_thread::yield();
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    // open_ stays true once set, so a pass() that comes after open() does not block.
    changed_.wait(lock, [&] { return open_; });
}

void Gate::wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

}  // namespace vistrel::testing
