// Captures on a private X server (Xvfb): what the kept capture connection is left with.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_desktop.hpp"
#include "platform/screen_picture.hpp"

namespace vistrel {
namespace {

// An Xvfb of its own on a display number nobody uses; stopped with the test.
class PrivateXServer {
public:
    PrivateXServer() {
        int number = 150;
        while (number < 250 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
        const std::string display = ":" + std::to_string(number);
        pid_ = fork();
        if (pid_ == 0) {
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return;
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // no Xvfb, or it could not start
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (std::filesystem::exists(socket)) name_ = display;
    }
    ~PrivateXServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Each overlay opening copies the screen into a pixmap on the one connection kept for captures;
// nothing reads events there, so a copy must leave no event (NoExpose) behind.
TEST(X11Capture, HeldPicturesLeaveNoEventsOnTheKeptConnection) {
    PrivateXServer server;
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb here";
    X11Desktop desktop(server.name());
    for (int i = 0; i < 5; ++i) {
        auto picture = desktop.capture_picture(Bounds{0, 0, 64, 48}, 1.0);
        ASSERT_TRUE(picture) << picture.error;
        EXPECT_NE((*picture.value)->server_pixmap(), 0u);  // the copy is made
        auto pixels = (*picture.value)->pixels();
        ASSERT_TRUE(pixels) << pixels.error;
        EXPECT_EQ((*pixels.value)->width, 64u);
    }
    EXPECT_EQ(x11_capture_events_waiting(), 0u);
}

}  // namespace
}  // namespace vistrel
