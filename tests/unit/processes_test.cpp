#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

using testing::CommandHarness;
using testing::TempDataHome;
using testing::write_raw;
namespace fs = std::filesystem;

constexpr const char* kUserFlags = "4194560";  // PF_RANDOMIZE | PF_SUPERPRIV: a user process
constexpr const char* kKernelFlags = "2129984";  // with PF_KTHREAD (0x00200000)

// A process table in a folder, shaped like /proc.
struct FakeProc {
    TempDataHome temp;
    fs::path root = temp.root() / "proc";

    // `program` empty: its program cannot be read (another user's, or a kernel thread's).
    void add(int pid, const std::string& comm, const std::string& cmdline, const std::string& program,
             const char* flags = kUserFlags) {
        fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir);
        write_raw(dir / "comm", comm + "\n");
        write_raw(dir / "cmdline", cmdline);
        write_raw(dir / "stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 " + flags + " 0 0 0 0\n");
        if (!program.empty()) fs::create_symlink(program, dir / "exe");
    }
};

TEST(Processes, RunningNamesAreWholeAndLeaveKernelThreadsOut) {
    FakeProc proc;
    using namespace std::string_literals;
    proc.add(1, "systemd", "/sbin/init\0splash\0"s, "/usr/lib/systemd/systemd");
    proc.add(2, "kthreadd", "", "", kKernelFlags);
    proc.add(7, "kworker/0:0-events", "", "", kKernelFlags);
    proc.add(9, "kworker/R-kblockd", "", "", kKernelFlags);
    proc.add(300, "a_very_long_app", "/opt/x/a_very_long_application_name\0--flag\0"s, "");
    proc.add(301, "python3.11", "python3\0tool.py\0"s, "/usr/bin/python3.11 (deleted)");
    proc.add(302, "sshd", "sshd: root@pts/0\0\0"s, "");  // a rewritten command line
    proc.add(303, "a) b (c", "", "/usr/bin/odd name");  // parentheses and spaces in the name
    proc.add(304, "systemd", "/lib/systemd/systemd\0--user\0"s, "/usr/lib/systemd/systemd");
    proc.add(305, "bad\xff", "", "");
    write_raw(proc.root / "uptime", "1.0 1.0\n");  // not a process
    fs::create_directories(proc.root / "self");

    EXPECT_EQ(running_process_names(proc.root),
              (std::vector<std::string>{"a_very_long_application_name", "bad\xEF\xBF\xBD", "odd name", "python3.11",
                                        "sshd", "systemd"}));
    EXPECT_TRUE(is_kernel_thread(7, proc.root));
    EXPECT_FALSE(is_kernel_thread(303, proc.root));
    EXPECT_TRUE(running_process_names(proc.root / "missing").empty());
}

TEST(Processes, ARelaunchRunsTheProgramAgainWithoutItsLinks) {
    struct Case {
        std::vector<std::string> launched;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"/opt/Vistrel/vistrel-1.0"}},
        {{"vistrel://auth?refresh_token=r&id_token=i"}, {"/opt/Vistrel/vistrel-1.0"}},
        {{"VISTREL://auth?x", "--display=:3", "vistrel:other", "notes.txt", "vistrelx://a"},
         {"/opt/Vistrel/vistrel-1.0", "--display=:3", "notes.txt", "vistrelx://a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(relaunch_command("/opt/Vistrel/vistrel-1.0", c.launched), c.expected);
    // The program is the file this process runs, resolved at the first call.
    ASSERT_TRUE(launched_executable());
    EXPECT_EQ(*launched_executable(), fs::read_symlink("/proc/self/exe"));
}

// A restart first asks whether the program file can start again: moved, replaced by a folder or
// not executable, it cannot, and the running process stays as it is.
TEST(Processes, ARelaunchIsRefusedWhenTheProgramCannotStartAgain) {
    TempDataHome temp;
    const fs::path program = temp.root() / "vistrel";
    fs::copy_file("/bin/true", program);
    EXPECT_TRUE(check_relaunch(program)) << check_relaunch(program).error;

    const fs::path moved = temp.root() / "elsewhere";
    fs::rename(program, moved);
    EXPECT_EQ(check_relaunch(program).error, "the program file " + program.string() + " is no longer there");

    fs::create_directory(program);
    EXPECT_EQ(check_relaunch(program).error, program.string() + " is not a program file");

    fs::permissions(moved, fs::perms::owner_read | fs::perms::owner_write);  // no execute bit for anyone
    EXPECT_EQ(check_relaunch(moved).error, "the program file " + moved.string() + " cannot be run: Permission denied");
}

TEST(Processes, RunningAppsCommandNamesAProgramByItsWholeName) {
    TempDataHome temp;
    fs::path program = temp.root() / "vistrel_test_long_named_sleeper";
    fs::copy_file("/bin/sleep", program);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the child runs the copy (its program link names it).
    auto runs_the_copy = [&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename() == program.filename();
    };
    for (int i = 0; i < 200 && !runs_the_copy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    CommandHarness h;
    auto apps = h.call("get_running_apps").value.get<std::vector<std::string>>();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NE(std::find(apps.begin(), apps.end(), "vistrel_test_long_named_sleeper"), apps.end());
    EXPECT_EQ(std::find(apps.begin(), apps.end(), "vistrel_test_lo"), apps.end());
    EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end()));
}

}  // namespace
}  // namespace vistrel
