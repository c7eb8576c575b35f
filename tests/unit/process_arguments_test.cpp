// A sign-in link given on the command line does not stay visible to other programs.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_arguments.hpp"

using namespace vistrel;

namespace {

// /proc/PID/cmdline of the probe started with `args`, read while it runs: its arguments, split at
// the NUL bytes (empty pieces dropped).
std::vector<std::string> visible_command_line(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string probe = VISTREL_LINK_ARGUMENTS_PROBE;
    argv.push_back(probe.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int in = -1, out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &in,
                                  &out, nullptr, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    char ready[6] = {0};
    EXPECT_EQ(read(out, ready, 5), 5);  // "ready": the probe has hidden its links
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    close(in);  // the probe ends
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : bytes.str() + '\0') {
        if (c != '\0')
            piece += c;
        else if (!piece.empty())
            pieces.push_back(std::exchange(piece, {}));
    }
    return pieces;
}

}  // namespace

TEST(LinkArguments, OnlyTheSchemeAndHostStayVisible) {
    struct {
        const char* link;
        const char* visible;
    } cases[] = {
        {"vistrel://auth?id_token=ID-CANARY&refresh_token=REFRESH-CANARY", "vistrel://auth"},
        {"VISTREL://auth?refresh_token=REFRESH-CANARY", "VISTREL://auth"},
        {"vistrel://user:REFRESH-CANARY@auth/", "vistrel://user"},
        {"vistrel:auth?refresh_token=REFRESH-CANARY", "vistrel:"},
        {"vistrel://auth/REFRESH-CANARY", "vistrel://auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_TRUE(is_link_argument(c.link));
        EXPECT_EQ(std::string(c.link).substr(0, visible_link_prefix(c.link)), c.visible);
    }
    EXPECT_FALSE(is_link_argument("--background"));
    EXPECT_FALSE(is_link_argument("vistre"));
}

TEST(LinkArguments, OtherProgramsSeeNoTokenOfALinkOnTheCommandLine) {
    const auto seen =
        visible_command_line({"--background", "vistrel://auth?id_token=ID-CANARY&refresh_token=REFRESH-CANARY",
                              "plain-argument", "vistrel://auth?refresh_token=SECOND-CANARY&id_token=x"});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], VISTREL_LINK_ARGUMENTS_PROBE);
    EXPECT_EQ(seen[1], "--background");
    EXPECT_EQ(seen[2], "vistrel://auth");
    EXPECT_EQ(seen[3], "plain-argument");
    EXPECT_EQ(seen[4], "vistrel://auth");
    for (const auto& s : seen) EXPECT_EQ(s.find("CANARY"), std::string::npos) << s;
}
