/*
 * Runs submitted tasks on two fixed sets of threads, one per lane, each taking work from its own
 * queue in order of submission. Both lanes share one mutex, which guards the queues, busy counts
 * and stop flag.
 */
#include "util/task_pool.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "util/log.hpp"

namespace vistrel {

TaskPool::TaskPool(std::size_t quick_workers, std::size_t long_workers) {
    for (std::size_t i = 0; i < quick_workers; ++i) quick_.workers.emplace_back([this] { run_worker(quick_); });
    for (std::size_t i = 0; i < long_workers; ++i) long_.workers.emplace_back([this] { run_worker(long_); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Workers leave only once their queue is empty, so the joins below wait for all queued tasks.
    work_ready_.notify_all();
    for (auto* l : {&quick_, &long_})
        for (auto& t : l->workers) t.join();
}

void TaskPool::submit(TaskLane which, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        lane(which).queue.push_back(std::move(work));
    }
    // Workers of both lanes wait on this condition; waking just one could pick the wrong lane and
    // leave the task waiting.
    work_ready_.notify_all();
}

// Must not be called from a task: its own busy count would keep the wait from ending.
void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock,
               [&] { return quick_.queue.empty() && long_.queue.empty() && quick_.busy == 0 && long_.busy == 0; });
}

void TaskPool::run_worker(Lane& l) {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !l.queue.empty(); });
        if (l.queue.empty()) return;  // stopping with nothing left
        auto work = std::move(l.queue.front());
        l.queue.pop_front();
        // Counted under the same lock as the pop, so wait_idle cannot miss a task between queue
        // and run.
        ++l.busy;
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            // Command bodies report their own errors; anything escaping here is a bug.
            log_line(std::string("[Vistrel] task failed: ") + e.what());
        }
        lock.lock();
        --l.busy;
        idle_.notify_all();
    }
}

}  // namespace vistrel
