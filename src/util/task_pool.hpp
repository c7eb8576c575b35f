#pragma once
// Worker threads for commands that must not block the main thread.
//
// Two lanes: quick work (file reads and writes, slot reads) and long work (network requests that
// may stall for minutes). Each lane has its own workers, so however many analyses hang on a silent
// server, a quick command still finds a free worker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel {

enum class TaskLane { quick, long_running };

class TaskPool {
public:
    TaskPool(std::size_t quick_workers, std::size_t long_workers);
    ~TaskPool();  // finishes queued work, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(TaskLane lane, std::function<void()> work);

    // Blocks until both lanes are idle and their queues are empty.
    void wait_idle();

private:
    struct Lane {
        std::deque<std::function<void()>> queue;
        std::vector<std::thread> workers;
        std::size_t busy = 0;
    };
    void run_worker(Lane& lane);
    Lane& lane(TaskLane which) { return which == TaskLane::quick ? quick_ : long_; }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable idle_;
    bool stopping_ = false;
    Lane quick_;
    Lane long_;
};

}  // namespace vistrel
