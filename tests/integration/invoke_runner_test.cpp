// The headless command runner, used as a script would use it.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel::testing;

// Each run_invoke starts a new process, so nothing carries over in memory between the three runs;
// the last one is therefore checked through the file it left.
TEST(InvokeRunner, OneCommandFromTheArguments) {
    TempDataHome home;
    auto r = run_invoke({"get_draw_mode"});
    EXPECT_EQ(r.out, "ok \"latest\"\n");
    EXPECT_EQ(r.exit_status, 0);

    // Arguments follow the command name as one JSON string, and a rejected value gives an error
    // line on standard output with status 1.
    r = run_invoke({"set_draw_mode", R"({"mode":"squares"})"});
    EXPECT_EQ(r.out, "error Invalid draw mode: squares\n");
    EXPECT_EQ(r.exit_status, 1);

    r = run_invoke({"set_language", R"({"language":"German"})"});
    EXPECT_EQ(r.out, "ok null\n");
    EXPECT_EQ(slurp(home.file("language")), "German");
}

// Nine script lines give eight answers, because the blank one is skipped without output. Status is
// 0 despite two errors in the middle, as the last command succeeds.
TEST(InvokeRunner, LinesShareOneStateAndTheLastDecidesTheStatus) {
    TempDataHome home;
    // Written before the process starts; the expected answer lacks the trailing newline.
    write_raw(home.file("gemini_key"), "AIza-loaded-at-start\n");
    std::string script =
        "toggle_debug_mode\n"
        "\n"
        "get_debug_mode {}\n"
        "get_gemini_key\n"
        "no_such_command {}\n"
        "set_shortcut {not json\n"
        "save_history_entry {\"entry\":{\"id\":\"1\",\"timestamp\":\"t\",\"app_name\":\"a\",\"window_title\":\"w\",\"result_text\":\"line one\\nline two\"}}\n"
        "get_history\n"
        "get_viewer_image\n";
    auto r = run_invoke({}, script);
    EXPECT_EQ(r.out,
              "ok true\n"
              "ok true\n"
              "ok \"AIza-loaded-at-start\"\n"
              "error command no_such_command not found\n"
              "error invalid JSON arguments for command `set_shortcut`\n"
              "ok null\n"
              "ok [{\"id\":\"1\",\"timestamp\":\"t\",\"app_name\":\"a\",\"window_title\":\"w\","
              "\"result_text\":\"line one\\nline two\",\"screenshot_base64\":null}]\n"
              "ok null\n");
    EXPECT_EQ(r.exit_status, 0);

    // The last command gets a number as its mode, so the run ends with 1.
    r = run_invoke({}, "get_language\nclear_history {\"x\":1}\nset_last_draw_mode {\"mode\":1}\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("error invalid args `mode` for command `set_last_draw_mode`"), std::string::npos);
}

TEST(InvokeRunner, AnUnusableDataDirectoryGivesErrorsNotCrashes) {
    TempDataHome home;
    // A regular file in the folder's place makes reads come back empty or null, while the write
    // reports the system's reason.
    write_raw(home.root() / "com.corvanta.vistrel", "a file where the folder belongs");
    auto r = run_invoke({}, "get_history\nget_custom_personas\nget_api_key\nset_api_key {\"key\":\"k\"}\n");
    EXPECT_EQ(r.out,
              "ok []\n"
              "ok []\n"
              "ok null\n"
              "error Failed to save API key: Not a directory\n");
    EXPECT_EQ(r.exit_status, 1);
}
