#pragma once
// Lets a test know where another of its threads stands, without timing: a gate that stops a thread
// at a seam until the test opens it, and a wait for a thread to block in the kernel (on a lock).
#include <sys/types.h>

#include <condition_variable>
#include <mutex>

namespace vistrel::testing {

// The calling thread's id in the kernel.
pid_t current_thread_id();

// Returns once thread `tid` of this process is asleep in the kernel ("S" in its /proc stat).
void wait_until_thread_sleeps(pid_t tid);

// A thread calling pass() stops there until open(); wait_reached() returns once a thread stopped.
class Gate {
public:
    void pass();
    void wait_reached();
    void open();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

}  // namespace vistrel::testing
