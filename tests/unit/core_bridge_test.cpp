/*
 * Checks how a command name and its JSON arguments pass through the bridge to a command body and
 * come back as a CommandOutcome. The fixture builds the bridge over a small table of probe
 * commands, with its own state, recording shell and task pool, and waits for the answer to each
 * call. What is fixed here is the decoding of arguments, the exact error texts, and the effect of
 * an exception thrown while a state slot is held. Two tests work without that fixture: one shows
 * that blocked long work leaves quick work running, the other compares the application's command
 * names with a complete list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "bridge/bridge.hpp"
#include "platform/platform.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::RecordingShell;
using vistrel::testing::TempDataHome;

namespace {

// The counter is atomic because the probe command has Mode::task: its body may run on a pool
// thread while the test thread reads the count.
struct Probe {
    std::atomic<int> runs{0};
};

// Builds a fresh table around the caller's Probe. The probe body captures it by reference, so the
// Probe must outlive any bridge that holds the table. Two of the commands fail on purpose, in
// different ways: one throws a CommandError carrying its own text, the other lets a plain
// runtime_error escape from inside a slot update.
std::vector<CommandSpec> probe_table(Probe& probe) {
    return {
        define_command<std::string, double, std::optional<CropParams>>(
            "probe", Mode::task, {"text", "number", "crop"},
            [&probe](CallContext&, std::string text, double number, std::optional<CropParams> crop) {
                // Counting comes first in the body, so a count of zero proves that the body was
                // never entered.
                ++probe.runs;
                // The crop is reduced to a flag, which is enough to tell a decoded object from
                // null.
                return Json{{"text", text}, {"number", number}, {"crop", crop.has_value()}};
            }),
        define_command<>("fails", Mode::main, {},
                         [](CallContext&) -> Json { throw CommandError("Failed to do it: disk full"); }),
        define_command<>("poisons", Mode::task, {},
                         [](CallContext& c) {
                             // The exception has to leave from within the update callback, since a
                             // throw before or after it would not fail inside the lock.
                             // read_viewer then reads the same slot, viewer_image, to see the
                             // result.
                             c.state.viewer_image.update(
                                 [](std::optional<std::string>&) -> int { throw std::runtime_error("boom"); });
                         }),
        define_command<>("read_viewer", Mode::task, {},
                         [](CallContext& c) { return c.state.viewer_image.get().value_or(""); }),
    };
}

// Member order matters here. Members are built from top to bottom, and the bridge is initialised
// from the probe, state, platform and pool above it, just as the platform needs the shell.
// Destruction runs the other way, so the bridge goes first and the pool goes before the state its
// tasks use.
struct BridgeFixture : ::testing::Test {
    Probe probe;
    AppState state;
    RecordingShell shell;
    Platform platform{shell};
    TaskPool pool{2, 2};
    Bridge bridge{probe_table(probe), state, platform, pool};

    // The text is parsed before the bridge sees it, so args must be well-formed JSON. It need not
    // be an object: [1,2] parses here and is then refused by the bridge itself.
    CommandOutcome call(const std::string& name, const std::string& args) {
        // From outside any window: these tests are about dispatch, not about the allow-lists.
        return bridge.invoke_and_wait({name, Json::parse(args), std::nullopt, {}});
    }
};

}  // namespace

TEST_F(BridgeFixture, DecodesArgumentsAndAnswersJson) {
    auto out = call("probe", R"({"text":"a","number":2.5,"crop":null})");
    ASSERT_TRUE(out.ok) << out.error;
    // Comparing the dumped text also fixes the order of the keys: text, number, crop, as the body
    // wrote them, not sorted by name.
    EXPECT_EQ(out.value.dump(), R"({"text":"a","number":2.5,"crop":false})");
    // The number is now the integer 1, which a double parameter accepts too, and a crop with its
    // six fields present turns the flag to true.
    out =
        call("probe",
             R"({"text":"a","number":1,"crop":{"x":1,"y":2,"width":3,"height":4,"screen_width":5,"screen_height":6}})");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["crop"], true);
}

TEST_F(BridgeFixture, BadArgumentsAreRefusedBeforeTheBodyRuns) {
    // Decoding stops at the first problem and names it. In the fifth case x is good and y is a
    // string, so y is reported even though width, height and both screen sizes are missing as
    // well. The last case has no argument to name, because the arguments as a whole are not an
    // object.
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"number":1})", "invalid args `text` for command `probe`: missing key"},
        {R"({"text":3,"number":1})", "invalid args `text` for command `probe`: expected a string, found a number"},
        {R"({"text":"a","number":"1"})",
         "invalid args `number` for command `probe`: expected a number, found a string"},
        {R"({"text":"a","number":1,"crop":{"x":1}})", "invalid args `crop` for command `probe`: missing field `y`"},
        {R"({"text":"a","number":1,"crop":{"x":1,"y":"2"}})",
         "invalid args `crop` for command `probe`: field `y`: expected a number, found a string"},
        {R"([1,2])", "invalid args for command `probe`: expected an object, found an array"},
    };
    for (const auto& c : cases) {
        auto out = call("probe", c.args);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.error) << c.args;
    }
    // Read once after the six calls: a body run by any one of them would leave the count above
    // zero.
    EXPECT_EQ(probe.runs, 0);
}

// Names are matched with their letter case: "Probe" differs from the registered "probe" in one
// letter and is not found. The error repeats the name as the caller wrote it.
TEST_F(BridgeFixture, UnknownNamesAreRefused) {
    auto out = call("Probe", "{}");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "command Probe not found");
    EXPECT_EQ(probe.runs, 0);
}

// The text of a CommandError is the whole answer; no command name or prefix is put in front,
// unlike the errors for bad arguments.
TEST_F(BridgeFixture, CommandErrorsReachTheCallerUnchanged) {
    auto out = call("fails", "{}");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Failed to do it: disk full");
}

// The order of the calls is the point: the first poisons viewer_image, and the second fails
// although its own body only reads. The api_key slot belongs to the same AppState and stays
// usable, so poisoning is kept per slot.
TEST_F(BridgeFixture, AFailureInsideALockPoisonsThatSlotOnly) {
    EXPECT_FALSE(call("poisons", "{}").ok);
    auto out = call("read_viewer", "{}");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "poisoned lock: another task failed inside");
    EXPECT_FALSE(state.api_key.poisoned());
}

TEST(TaskPool, QuickWorkIsAnsweredWhileEveryLongWorkerIsStuck) {
    TaskPool pool(1, 2);
    std::promise<void> release;
    // A shared future is needed because five tasks wait on the same promise: the lambda copies it,
    // and a plain std::future can't be copied.
    auto released = release.get_future().share();
    // Five blocked jobs are more than the pool's constructor arguments add up to (1 + 2), so if
    // both lanes drew on the same workers, none would be left for the quick job.
    for (int i = 0; i < 5; ++i) pool.submit(TaskLane::long_running, [released] { released.wait(); });
    std::promise<int> quick;
    pool.submit(TaskLane::quick, [&] { quick.set_value(42); });
    auto answer = quick.get_future();
    // Ten seconds is an upper bound, not a delay: wait_for returns as soon as the value is set.
    // The long jobs are still blocked at this point.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 42);
    // The release must come before wait_idle, which would otherwise wait for jobs that can't
    // finish.
    release.set_value();
    pool.wait_idle();
}

TEST(CommandTable, HoldsEveryCommandOnceAndNothingElse) {
    // Declared before the harness, so the temporary data home is in place when the harness is
    // built and is removed only after it.
    TempDataHome home;
    CommandHarness h;
    // A command added to or removed from the application needs the same change here. The position
    // in the list is free, since both sides are sorted before they are compared.
    std::vector<std::string> expected = {"get_shortcut",
                                         "set_shortcut",
                                         "register_shortcut",
                                         "get_shortcut_notice",
                                         "get_language",
                                         "set_language",
                                         "get_interface_language",
                                         "set_interface_language",
                                         "get_draw_mode",
                                         "set_draw_mode",
                                         "get_last_draw_mode",
                                         "set_last_draw_mode",
                                         "get_onboarding_done",
                                         "set_onboarding_done",
                                         "get_debug_mode",
                                         "toggle_debug_mode",
                                         "is_dev_build",
                                         "open_overlay",
                                         "show_overlay",
                                         "close_overlay",
                                         "get_overlay_screen_origin",
                                         "get_overlay_fullscreen_space",
                                         "set_cursor_hidden",
                                         "get_shortcut_status",
                                         "set_up_desktop_shortcut",
                                         "remove_desktop_shortcut",
                                         "restart_app",
                                         "open_external_url",
                                         "capture_screen",
                                         "get_cached_screenshot",
                                         "get_window_at_point",
                                         "get_cached_window_info",
                                         "get_active_window_info",
                                         "get_running_apps",
                                         "get_window_source",
                                         "enable_window_source",
                                         "check_screen_recording_permission",
                                         "request_screen_recording_permission",
                                         "open_screen_recording_settings",
                                         "check_accessibility_permission",
                                         "open_accessibility_settings",
                                         "analyze_with_claude",
                                         "get_api_key",
                                         "set_api_key",
                                         "delete_api_key",
                                         "get_openai_key",
                                         "set_openai_key",
                                         "delete_openai_key",
                                         "get_gemini_key",
                                         "set_gemini_key",
                                         "delete_gemini_key",
                                         "get_aiand_key",
                                         "set_aiand_key",
                                         "delete_aiand_key",
                                         "get_signin_url",
                                         "start_sign_in",
                                         "get_sign_in_offer",
                                         "answer_sign_in_offer",
                                         "store_auth_session",
                                         "store_auth_from_url",
                                         "get_account_status",
                                         "sign_out",
                                         "get_history",
                                         "save_history_entry",
                                         "clear_history",
                                         "delete_history_entry",
                                         "get_custom_personas",
                                         "save_custom_persona",
                                         "delete_custom_persona",
                                         "extract_document_text",
                                         "open_image_viewer",
                                         "get_viewer_image",
                                         "save_viewer_image",
                                         "get_autostart",
                                         "set_autostart",
                                         "save_history_follow_up",
                                         "get_model_settings",
                                         "set_model_setting",
                                         "get_local_settings",
                                         "set_local_settings",
                                         "set_local_key",
                                         "delete_local_key",
                                         "list_local_models",
                                         "open_main_window",
                                         "take_main_view"};
    auto names = h.bridge.command_names();
    // Sorted vectors are compared rather than sets, because a set would hide a name registered
    // twice; here the extra entry makes the lists differ.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
