/*
 * Runs one set of tests for each provider's key, driven by a table that names its file, its
 * command suffix, its slot in AppState and its error text. A key lives in two places, a file and a
 * slot in memory: setting fills both, getting asks the slot first and then the file, and deleting
 * clears both. A restart is imitated by loading a fresh AppState from the same folder. The last
 * two tests stand outside the table and cover start-up with mixed files and a missing argument.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/startup.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "stores/keys.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

struct ProviderRow {
    const char* file;
    const char* suffix;  // command suffix: set_<suffix>
    // A pointer to member, so one row can pick its slot out of any AppState, the harness's or a
    // freshly loaded one.
    Slot<std::optional<std::string>> AppState::*slot;
    const char* save_error;
};

const ProviderRow kRows[] = {
    {"api_key", "api_key", &AppState::api_key, "Failed to save API key: "},
    {"openai_key", "openai_key", &AppState::openai_key, "Failed to save OpenAI key: "},
    {"gemini_key", "gemini_key", &AppState::gemini_key, "Failed to save Gemini key: "},
    {"aiand_key", "aiand_key", &AppState::aiand_key, "Failed to save Ai& key: "},
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a failing row
// instead of the raw bytes of the struct.
void PrintTo(const ProviderRow& row, std::ostream* os) { *os << row.file; }

}  // namespace

struct Keys : ::testing::TestWithParam<ProviderRow> {
    TempDataHome home;
    CommandHarness h;
    // Joins verb and suffix: "set" with "openai_key" gives "set_openai_key".
    std::string cmd(const char* verb) { return std::string(verb) + "_" + GetParam().suffix; }
    // The outer parentheses are needed because a plain member call binds tighter than the
    // pointer-to-member operator.
    std::optional<std::string> slot() { return (h.state.*GetParam().slot).get(); }
};

TEST_P(Keys, SaveTrimsIntoFileAndSlotOwnerOnly) {
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", "  sk-canary-123\n"}}).ok);
    EXPECT_EQ(slurp(home.file(GetParam().file)), "sk-canary-123");
    EXPECT_EQ(slot(), "sk-canary-123");
    struct stat st {};
    ASSERT_EQ(stat(home.file(GetParam().file).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(h.call(cmd("get")).value, "sk-canary-123");
}

// A key pasted from a web page or a document carries vertical tabs, no-break and em spaces.
TEST_P(Keys, SaveAndLoadTrimEveryUnicodeWhiteSpace) {
    const std::string pasted = "\v\u00A0sk-canary-456\u2003\v\u3000";
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", pasted}}).ok);
    EXPECT_EQ(slurp(home.file(GetParam().file)), "sk-canary-456");
    EXPECT_EQ(slot(), "sk-canary-456");
    // Puts the untrimmed text back into the file, because the save had already trimmed it; loading
    // has to do its own trimming.
    write_raw(home.file(GetParam().file), pasted);
    AppState restarted;
    load_saved_state(restarted);
    EXPECT_EQ((restarted.*GetParam().slot).get(), "sk-canary-456");
}

TEST_P(Keys, QueryPrefersTheSlotThenTheFile) {
    EXPECT_EQ(h.call(cmd("get")).value, nullptr);
    write_raw(home.file(GetParam().file), "from-file\n");
    EXPECT_EQ(h.call(cmd("get")).value, "from-file");
    EXPECT_EQ(slot(), std::nullopt);  // the query does not fill the slot
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", "saved"}}).ok);
    // With the file gone, the answer can only come from the slot.
    std::filesystem::remove(home.file(GetParam().file));
    EXPECT_EQ(h.call(cmd("get")).value, "saved");
}

// Three states are told apart: the slot holds an empty string right after the save, the file
// exists but is empty, and loading such a file leaves the slot unset.
TEST_P(Keys, WhiteSpaceKeyIsHeldUntilRestart) {
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", " \n"}}).ok);
    EXPECT_EQ(slurp(home.file(GetParam().file)), "");
    EXPECT_EQ(slot(), "");
    AppState restarted;
    load_saved_state(restarted);
    EXPECT_EQ((restarted.*GetParam().slot).get(), std::nullopt);
}

TEST_P(Keys, DeleteClearsFileAndSlotAndNeverFails) {
    // Nothing has been stored yet, so deleting a key that does not exist must succeed too.
    EXPECT_TRUE(h.call(cmd("delete")).ok);
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", "k"}}).ok);
    auto out = h.call(cmd("delete"));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.value, nullptr);
    EXPECT_FALSE(std::filesystem::exists(home.file(GetParam().file)));
    EXPECT_EQ(slot(), std::nullopt);
    EXPECT_EQ(h.call(cmd("get")).value, nullptr);
}

TEST_P(Keys, FailedSaveNamesTheProviderAndChangesNothing) {
    ASSERT_TRUE(h.call(cmd("set"), Json{{"key", "old"}}).ok);
    // The first save left a regular file of this name, and a folder cannot be created until it is
    // gone.
    std::filesystem::remove(home.file(GetParam().file));
    std::filesystem::create_directories(home.file(GetParam().file) / "blocker");  // a folder in the way
    auto out = h.call(cmd("set"), Json{{"key", "new-secret-value"}});
    ASSERT_FALSE(out.ok);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(out.error.rfind(GetParam().save_error, 0), 0u) << out.error;
    EXPECT_EQ(out.error.find("new-secret-value"), std::string::npos);
    // The slot still has the old key, so it may be changed only after the file has been written.
    EXPECT_EQ(slot(), "old");
}

// The file name becomes part of each test's name, so it must be unique among the rows and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllProviders, Keys, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.file); });

// Four cases at once: api_key has no file, openai_key is trimmed, gemini_key holds only spaces and
// aiand_key is not valid UTF-8. One provider's unusable file must not keep another's key from
// loading.
TEST(KeysAtStart, OnlyTheProvidersWithAFileAreFilled) {
    TempDataHome home;
    write_raw(home.file("openai_key"), "sk-openai\n");
    write_raw(home.file("gemini_key"), "   ");
    write_raw(home.file("aiand_key"), "\xFF\xFE");
    AppState state;
    load_saved_state(state);
    EXPECT_EQ(state.api_key.get(), std::nullopt);
    EXPECT_EQ(state.openai_key.get(), "sk-openai");
    EXPECT_EQ(state.gemini_key.get(), std::nullopt);
    EXPECT_EQ(state.aiand_key.get(), std::nullopt);
}

TEST(KeysArguments, AMissingKeyArgumentIsRefused) {
    TempDataHome home;
    CommandHarness h;
    auto out = h.call("set_api_key", R"({"value":"x"})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "invalid args `key` for command `set_api_key`: missing key");
    EXPECT_FALSE(std::filesystem::exists(home.file("api_key")));
}
