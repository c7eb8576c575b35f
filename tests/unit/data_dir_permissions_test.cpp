// The data directory holds screenshots, answers, window titles, document text and credentials:
// nobody but its owner may read it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "auth/session.hpp"
#include "commands/startup.hpp"
#include "state/data_dir.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Sets the process umask for the length of a test.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

std::string id_token_with_email() {
    // {"email":"ada@example.com"} in base64url, as the account's identity token carries it.
    return "eyJhbGciOiJSUzI1NiJ9.eyJlbWFpbCI6ImFkYUBleGFtcGxlLmNvbSJ9.sig";
}

}  // namespace

TEST(DataDirPermissions, TheFolderIsCreatedOwnerOnlyWhateverTheUmask) {
    TempDataHome home;
    ScopedUmask permissive(0);
    const auto dir = data_dir();
    EXPECT_EQ(dir, home.root() / kBundleId);
    EXPECT_EQ(mode_of(dir), 0700u);
}

// Every file the commands write into the data directory is readable by its owner only, not just
// the credentials.
TEST(DataDirPermissions, EveryFileWrittenIsOwnerOnly) {
    struct Case {
        const char* file;
        std::function<void(CommandHarness&)> write;
    } cases[] = {
        {"history.json",
         [](CommandHarness& h) {
             ASSERT_TRUE(h.call("save_history_entry",
                                Json{{"entry",
                                      {{"id", "1"},
                                       {"timestamp", "2026-12-15T10:00:00.000Z"},
                                       {"app_name", "Mail"},
                                       {"window_title", "Inbox"},
                                       {"result_text", "An answer"}}}})
                             .ok);
         }},
        {"custom_personas.json",
         [](CommandHarness& h) {
             Json persona = {{"id", "p"},
                             {"app_name_match", "code"},
                             {"display_name", "Reviewer"},
                             {"persona_directive", "Review."},
                             {"documents", Json::array({{{"name", "contract.txt"}, {"text", "private"}}})},
                             {"model", "claude"},
                             {"created_at", "2026-12-15T10:00:00.000Z"}};
             ASSERT_TRUE(h.call("save_custom_persona", Json{{"persona", persona}}).ok);
         }},
        {"auth_email", [](CommandHarness& h) { store_session(h.state, "refresh-1", id_token_with_email()); }},
        {"auth_refresh_token", [](CommandHarness& h) { store_session(h.state, "refresh-1", id_token_with_email()); }},
        {"language", [](CommandHarness& h) { ASSERT_TRUE(h.call("set_language", R"({"language":"French"})").ok); }},
        {"shortcut",
         [](CommandHarness& h) { ASSERT_TRUE(h.call("set_shortcut", R"({"shortcut":"Cmd+Shift+K"})").ok); }},
        {"api_key", [](CommandHarness& h) { ASSERT_TRUE(h.call("set_api_key", R"({"key":"sk-ant-canary"})").ok); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDataHome home;
        ScopedUmask usual(022);
        CommandHarness h;
        c.write(h);
        EXPECT_EQ(mode_of(home.root() / kBundleId), 0700u);
        EXPECT_EQ(mode_of(home.file(c.file)), 0600u);
    }
}

// Folders and files left readable by an earlier version are narrowed at start; links are not
// followed.
TEST(DataDirPermissions, StartNarrowsAnExistingFolderAndItsFiles) {
    TempDataHome home;
    const auto dir = home.data();
    const auto outside = home.root() / "outside.txt";
    write_raw(outside, "not ours to change");
    ::chmod(outside.c_str(), 0644);
    for (const char* name : {"history.json", "custom_personas.json", "auth_email", "api_key"}) {
        write_raw(dir / name, "x");
        ::chmod((dir / name).c_str(), 0664);
    }
    write_raw(dir / "draw_mode", "circle");
    ::chmod((dir / "draw_mode").c_str(), 0400);  // the owner's own narrower choice stays
    std::filesystem::create_symlink(outside, dir / "link");
    ::chmod(dir.c_str(), 0755);

    AppState state;
    load_saved_state(state);

    EXPECT_EQ(mode_of(dir), 0700u);
    for (const char* name : {"history.json", "custom_personas.json", "auth_email", "api_key"})
        EXPECT_EQ(mode_of(dir / name), 0600u) << name;
    EXPECT_EQ(mode_of(dir / "draw_mode"), 0400u);
    EXPECT_EQ(mode_of(outside), 0644u);
}
