// The permission commands on a scripted desktop.
#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace vistrel {
namespace {

TEST(PermissionCommands, AnswersOnX11) {
    Harness h;
    EXPECT_EQ(h.call("check_screen_recording_permission").value, Json::parse(R"({"granted":true})"));
    EXPECT_EQ(h.call("request_screen_recording_permission").value, Json::parse(R"({"granted":true})"));
    EXPECT_EQ(h.call("check_accessibility_permission").value, true);
    EXPECT_TRUE(h.call("open_screen_recording_settings").ok);
    // The granted flag depends on whether the displays can be listed: with displays_error set, the
    // check that answered true above now answers false, and the failure arrives as a value rather
    // than as a command error.
    h.desktop.displays_error = "cannot open X11 display";
    EXPECT_EQ(h.call("check_screen_recording_permission").value, Json::parse(R"({"granted":false})"));
}

}  // namespace
}  // namespace vistrel
