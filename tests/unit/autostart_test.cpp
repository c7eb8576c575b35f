/*
 * Checks the start-at-login switch, which is nothing but a desktop entry in the autostart folder:
 * on writes it, off deletes it, and the state shown is read back from the file. Most tests go
 * through the commands in a temporary XDG_CONFIG_HOME and then read the entry with GLib, as a
 * desktop would, instead of comparing raw text. The rest call the functions below the commands to
 * try program paths that the test binary does not have. Errors are checked for their wording and
 * for leaving the folder as it was.
 */
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/autostart.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

using testing::CommandHarness;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDataHome;
using testing::write_raw;
namespace fs = std::filesystem;

// Members are built in the order written, and both config and entry use home.root(), so home has
// to stay first. The entry's path is spelled out here and not asked of the code under test, so a
// wrong file name would be noticed.
struct Autostart : ::testing::Test {
    TempDataHome home;
    ScopedEnv config{"XDG_CONFIG_HOME", (home.root() / "config").string()};
    CommandHarness h;
    fs::path entry = home.root() / "config" / "autostart" / "com.corvanta.vistrel.desktop";

    Json get() {
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        auto out = h.call("get_autostart");
        EXPECT_TRUE(out.ok) << out.error;
        return out.value;
    }
    CommandOutcome set(bool enabled) { return h.call("set_autostart", Json{{"enabled", enabled}}); }
};

// The Exec line of an entry file, as the desktop reads it (string escapes undone), split into words.
std::vector<std::string> exec_words(const fs::path& file) {
    GKeyFile* kf = g_key_file_new();
    std::vector<std::string> words;
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        char* exec = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr);
        // Starts as null because the parse may be skipped or fail; g_strfreev and g_free both
        // accept null, so one cleanup serves every path.
        char** argv = nullptr;
        // Splitting undoes the quoting, so a quoted path with a space comes back as one word. An
        // unreadable file, a missing Exec or a bad quote gives an empty list.
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr))
            for (char** a = argv; *a; ++a) words.emplace_back(*a);
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(kf);
    return words;
}

// One key of an entry file, as the desktop reads it; "" when absent.
std::string entry_key(const fs::path& file, const char* key) {
    GKeyFile* kf = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr))
        if (char* v = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)) {
            value = v;
            g_free(v);
        }
    g_key_file_free(kf);
    return value;
}

TEST_F(Autostart, OffUntilSwitchedOn) {
    EXPECT_EQ(get(), false);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Autostart, OnWritesAnEntryThatStartsThisProgramInTheTray) {
    auto out = set(true);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    ASSERT_TRUE(fs::exists(entry));
    // In these tests the running program is the test binary, so that is the path the entry has to
    // name.
    auto self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(exec_words(entry), (std::vector<std::string>{self, "--background"}));
    EXPECT_EQ(entry_key(entry, "TryExec"), self);  // the desktop skips the entry once the file is gone
    EXPECT_EQ(get(), true);
    std::string text = slurp(entry);
    // The group header must come first, since a key before it would belong to no group and GLib
    // would refuse the file.
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=com.corvanta.vistrel\n"), std::string::npos) << text;
}

TEST_F(Autostart, OffRemovesTheEntryAndIsQuietWhenThereIsNone) {
    ASSERT_TRUE(set(true).ok);
    auto out = set(false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(get(), false);
    // Switching off with no entry is a success, as the wanted state is already reached.
    EXPECT_TRUE(set(false).ok);
}

TEST_F(Autostart, SwitchingOnAgainReplacesAnEntryLeftByAnotherBuild) {
    fs::create_directories(entry.parent_path());
    write_raw(entry, "[Desktop Entry]\nType=Application\nName=Vistrel\nExec=/gone/vistrel --background\n");
    EXPECT_EQ(get(), false);  // its program is gone: nothing would start at login
    ASSERT_TRUE(set(true).ok);
    EXPECT_EQ(exec_words(entry).front(), fs::read_symlink("/proc/self/exe").string());
}

TEST_F(Autostart, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
    fs::create_directories(entry.parent_path());
    // The program in Exec exists in every row, so only the extra line can change the answer. A
    // value that is not a boolean, as in Hidden=maybe, does not switch the entry off.
    struct {
        const char* extra;
        bool on;
    } cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=maybe\n", true},
    };
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const auto& c : cases) {
        write_raw(entry, "[Desktop Entry]\nType=Application\nExec=" + self + " --background\n" + c.extra);
        EXPECT_EQ(get(), c.on) << c.extra;
    }
    // A file that cannot be parsed starts nothing at login, so it counts as off and is not
    // reported as an error.
    write_raw(entry, "not a desktop entry");
    EXPECT_EQ(get(), false);
}

TEST_F(Autostart, AFolderThatCannotBeWrittenGivesAClearErrorAndChangesNothing) {
    // The autostart folder's place is taken by a file: no folder can be made there, even by root.
    fs::create_directories(entry.parent_path().parent_path());
    write_raw(entry.parent_path(), "in the way");
    auto out = set(true);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error,
              "Failed to write the autostart entry in " + entry.parent_path().string() + ": Not a directory");
    EXPECT_EQ(slurp(entry.parent_path()), "in the way");
    EXPECT_EQ(get(), false);
}

TEST_F(Autostart, AReadOnlyFolderKeepsTheEntryItHas) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(set(true).ok);
    std::string before = slurp(entry);
    // Without write permission no file can be made in or removed from the folder, while the entry
    // can still be read.
    fs::permissions(entry.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto off = set(false);
    auto on = set(true);
    // Access is given back before the first check, so that the entry can be compared and the
    // temporary folder deleted whatever the checks say.
    fs::permissions(entry.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(off.error, "Failed to remove the autostart entry " + entry.string() + ": Permission denied");
    EXPECT_EQ(on.error,
              "Failed to write the autostart entry in " + entry.parent_path().string() + ": Permission denied");
    EXPECT_EQ(slurp(entry), before);
    // The folder must hold the entry and nothing else: a failed write may not leave a half-made
    // file beside it.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(entry.parent_path()), {}), std::vector<fs::path>{entry});
}

TEST_F(Autostart, AnEntryThatCannotBeRemovedIsReported) {
    // A folder in the entry's place cannot be removed as a file, even by root.
    fs::create_directories(entry / "inside");
    auto out = set(false);
    EXPECT_FALSE(out.ok);
    // Only the start is compared, because the reason after it is the system's own text and depends
    // on the call that failed.
    EXPECT_TRUE(out.error.starts_with("Failed to remove the autostart entry " + entry.string() + ": ")) << out.error;
    EXPECT_TRUE(fs::is_directory(entry / "inside"));
}

// A missing value and the text "yes" are both refused and not read as false or true, and neither
// creates an entry.
TEST_F(Autostart, TheSwitchMustBeAYesOrNo) {
    EXPECT_EQ(h.call("set_autostart", "{}").error, "invalid args `enabled` for command `set_autostart`: missing key");
    EXPECT_FALSE(h.call("set_autostart", R"({"enabled":"yes"})").ok);
    EXPECT_FALSE(fs::exists(entry));
}

// The program found on PATH is named by its command name: the entry still starts it after the file
// it resolves to moves (a package upgrade, an alternative switched). Any other program by its path.
TEST_F(Autostart, TheProgramOnPathIsNamedByItsCommandName) {
    const fs::path bin = home.root() / "bin", opt = home.root() / "opt", other = home.root() / "other";
    for (const auto& dir : {bin, opt, other}) fs::create_directories(dir);
    // Any small executable will do, as only its path and its being runnable count; nothing here
    // starts it.
    fs::copy_file("/bin/true", opt / "vistrel");
    fs::create_symlink(opt / "vistrel", bin / "vistrel");  // as /usr/bin/vistrel may be
    fs::copy_file("/bin/true", other / "vistrel");
    // The temporary bin folder comes first, so looking up "vistrel" finds the link there before
    // any installed copy.
    ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin"));
    // What decides is the file reached, not the name: bin/vistrel is a link to opt/vistrel, so
    // both are the command on PATH. other/vistrel has the same name and content but is a different
    // file, so it keeps its full path.
    struct {
        fs::path program;
        std::string named;
    } cases[] = {
        {bin / "vistrel", "vistrel"},
        {opt / "vistrel", "vistrel"},  // the file the command resolves to
        {other / "vistrel", (other / "vistrel").string()},  // another copy: the command is not this one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        EXPECT_EQ(autostart_program(c.program), c.named);
        ASSERT_TRUE(enable_autostart(c.program));
        EXPECT_EQ(exec_words(entry), (std::vector<std::string>{c.named, "--background"}));
        // TryExec has to use the same name as Exec. With a resolved path there, the desktop would
        // skip the entry as soon as the file moved, although the command still worked.
        EXPECT_EQ(entry_key(entry, "TryExec"), c.named);
        EXPECT_EQ(get(), true);
    }
}

// At start, an entry whose program was moved is written again for the program running now; an
// entry that works, or that the desktop switched off, is left as it is.
TEST_F(Autostart, AtStartAnEntryWhoseProgramMovedNamesTheRunningOne) {
    const fs::path now = home.root() / "now" / "vistrel";
    fs::create_directories(now.parent_path());
    fs::copy_file("/bin/true", now);
    fs::create_directories(entry.parent_path());
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // In the second row Exec still works, but the missing TryExec alone keeps the desktop from
    // starting the entry, so it is rewritten. The fourth row names a missing program too, yet
    // Hidden=true is a choice to respect and rewriting would switch it on again.
    struct {
        const char* name;
        std::string text;
        bool rewritten;
    } cases[] = {
        {"moved program", "[Desktop Entry]\nType=Application\nExec=/gone/vistrel --background\n", true},
        {"moved program named by TryExec",
         "[Desktop Entry]\nType=Application\nTryExec=/gone/vistrel\nExec=" + self + " --background\n", true},
        {"working program", "[Desktop Entry]\nType=Application\nExec=" + self + " --background\n", false},
        {"switched off by the desktop", "[Desktop Entry]\nExec=/gone/vistrel --background\nHidden=true\n", false},
        {"not an entry", "not a desktop entry", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_raw(entry, c.text);
        // Having nothing to do is also a success, so the result does not tell whether the entry
        // was rewritten; the file does.
        EXPECT_TRUE(refresh_autostart_entry(now));
        if (c.rewritten) {
            EXPECT_EQ(exec_words(entry), (std::vector<std::string>{now.string(), "--background"}));
            EXPECT_EQ(get(), true);
        } else {
            // The whole text is compared, so even an equivalent rewrite would show.
            EXPECT_EQ(slurp(entry), c.text);
        }
    }
    fs::remove(entry);
    EXPECT_TRUE(refresh_autostart_entry(now));
    EXPECT_FALSE(fs::exists(entry));  // no entry: the switch stays off
}

TEST(AutostartFolder, FollowsXdgConfigHomeWhenAbsoluteAndHomeOtherwise) {
    ScopedEnv home("HOME", "/home/someone");
    // An unset, an empty and a relative XDG_CONFIG_HOME all fall back to .config in HOME. A
    // relative one would otherwise depend on the folder the program was started from.
    struct {
        std::optional<std::string> xdg;
        const char* folder;
    } cases[] = {
        {"/cfg", "/cfg/autostart"},
        {std::nullopt, "/home/someone/.config/autostart"},
        {"", "/home/someone/.config/autostart"},
        {"relative/cfg", "/home/someone/.config/autostart"},
    };
    for (const auto& c : cases) {
        // Lives for one row only, so each row sets the variable afresh; a missing value leaves it
        // unset.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(autostart_dir(), fs::path(c.folder)) << c.xdg.value_or("(unset)");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(autostart_entry_path(), fs::path("/cfg/autostart/com.corvanta.vistrel.desktop"));
}

TEST(AutostartEntry, ExecQuotesOnlyWhatTheDesktopWouldSplitOrExpand) {
    // A space, an apostrophe or a parenthesis only needs double quotes around the path. Inside
    // them $, the backtick, the double quote and the backslash each get a backslash as well. A
    // percent sign is doubled without quotes, because a single one would start a field code.
    struct {
        const char* path;
        const char* argument;
    } cases[] = {
        {"/usr/bin/vistrel", "/usr/bin/vistrel"},
        {"/home/a b/vistrel", "\"/home/a b/vistrel\""},
        {"/opt/it's/vistrel", "\"/opt/it's/vistrel\""},
        {"/x/$HOME/`id`/\"q\"/back\\slash", "\"/x/\\$HOME/\\`id\\`/\\\"q\\\"/back\\\\slash\""},
        {"/x/100%/vistrel", "/x/100%%/vistrel"},
        {"/x/a(1)/vistrel", "\"/x/a(1)/vistrel\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.argument) << c.path;
}

// GLib does not launch an entry whose Exec names a path with a '%' (even written "%%"): such a
// program is refused a login entry, rather than given one that never starts.
TEST_F(Autostart, APathWithAPercentSignIsRefusedAndLeavesNothing) {
    // The sign is refused wherever it stands: in a folder name, where %u looks like a field code,
    // or at the very end. None of these programs need exist, as the path alone decides.
    for (const char* path : {"/x/100%/vistrel", "/home/a/%u/vistrel", "/opt/vistrel%"}) {
        auto refused = enable_autostart(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error,
                  std::string("Failed to write the autostart entry: the desktop does not start a program "
                              "whose path holds a '%' (") +
                      path + "); move Vistrel to a folder without one");
        EXPECT_FALSE(fs::exists(entry)) << path;
        EXPECT_EQ(get(), false);
    }
    // The counterpart to the refusals: the word "percent" and the spaces are no obstacle, only the
    // sign itself is.
    const fs::path spelled_out = home.root() / "100 percent" / "vistrel";  // a program that exists
    fs::create_directories(spelled_out.parent_path());
    fs::copy_file("/bin/true", spelled_out);
    EXPECT_TRUE(enable_autostart(spelled_out));
    EXPECT_EQ(get(), true);
}

// A path goes through two layers, quoting for Exec and then the escapes of the key file, and
// exec_words undoes them in reverse. A backslash is special in both and a tab has its own escape
// in the file, so an error in either layer would change or split the path.
TEST(AutostartEntry, AStrangePathComesBackWhole) {
    TempDataHome home;
    for (const char* path : {"/home/a b/vistrel", "/x/$HOME/`id`/\"q\"/back\\slash", "/t\tab/vi;strel"}) {
        fs::path file = home.root() / "entry.desktop";
        write_raw(file, autostart_entry(path));
        EXPECT_EQ(exec_words(file), (std::vector<std::string>{path, "--background"})) << path;
    }
}

}  // namespace
}  // namespace vistrel
