/*
 * Requests a view of the main window through commands and checks that it waits in the core until
 * take_main_view collects it, whether the window is newly built or already there.
 */
#include <gtest/gtest.h>

#include "support/command_harness.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;

TEST(MainWindow, OpeningAtTheKeysViewBuildsTheWindowWhoseLoadingPageTakesTheView) {
    CommandHarness h;
    ASSERT_TRUE(h.call("open_main_window", R"({"view":"keys"})").ok);
    ASSERT_EQ(h.shell.built.size(), 1u);
    EXPECT_EQ(h.shell.built[0].label, "main");
    EXPECT_EQ(h.shell.built[0].page, "index.html");
    EXPECT_TRUE(h.shell.emitted.empty());  // the page is not loaded yet: it asks when it starts
    EXPECT_EQ(h.call("take_main_view").value, "keys");
    EXPECT_EQ(h.call("take_main_view").value, nullptr);  // once
}

TEST(MainWindow, AnOpenWindowIsBroughtForwardAndTold) {
    CommandHarness h;
    // A label listed here counts as a window already up, so the command focuses it instead of
    // building a second one.
    h.shell.existing.push_back("main");
    ASSERT_TRUE(h.call("open_main_window", R"({"view":"keys"})").ok);
    EXPECT_TRUE(h.shell.built.empty());
    EXPECT_EQ(h.shell.focused, std::vector<std::string>{"main"});
    ASSERT_EQ(h.shell.emitted.size(), 1u);
    EXPECT_EQ(h.shell.emitted[0].first, "main-view-requested");
    // The event only announces the request; the view itself still waits to be taken.
    EXPECT_EQ(h.call("take_main_view").value, "keys");
}

TEST(MainWindow, AnUnknownViewOpensNothing) {
    CommandHarness h;
    auto out = h.call("open_main_window", R"({"view":"../settings"})");
    EXPECT_EQ(out.error, "Unknown view of the main window: ../settings");
    EXPECT_TRUE(h.shell.built.empty());
    // A refused view is not stored either, so a later page start cannot pick it up.
    EXPECT_EQ(h.call("take_main_view").value, nullptr);
}
