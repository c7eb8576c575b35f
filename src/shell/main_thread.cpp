// Work handed to the main thread, where every window and page lives.
#include <condition_variable>
#include <mutex>

#include "platform/main_loop.hpp"
#include "shell/gtk_shell.hpp"

namespace vistrel {

void GtkShell::post(std::function<void()> fn) { post_to_main_loop(std::move(fn), G_PRIORITY_DEFAULT); }

void GtkShell::run_on_main_and_wait(std::function<void()> fn) {
    if (on_main()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

}  // namespace vistrel
