/*
 * Runs the history commands against a temporary data folder and checks both the command's answer
 * and the bytes of history.json. Most tests go through the fixture's harness, while a few call the
 * store's load and save functions directly. Entries are kept newest first in one compact JSON
 * array that every change rewrites, with at most one hundred after a save. A file that cannot be
 * read as such an array counts as empty, and a refused or failed change must leave the stored
 * bytes alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/command_harness.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "stores/history.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::FileSizeLimit;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

// Tests compare the file with the dump of these entries, so the members and their order must match
// what the store writes. The quotes, newline, backslash and non-ASCII letters are there to
// exercise escaping.
Json entry(const std::string& id, std::optional<std::string> shot = "iVBORw0KGgo=") {
    Json e = {{"id", id},
              {"timestamp", "2026-12-15T10:00:00.000Z"},
              {"app_name", "Code"},
              {"window_title", "main.cpp — \"quoted\"\n"},
              {"result_text", "# Answer\n\n* é ✓ \\ done"}};
    // Without a screenshot the member is left out altogether, which is not the same input as an
    // explicit null.
    if (shot) e["screenshot_base64"] = *shot;
    return e;
}

}  // namespace

// Members are built in the order they are declared, so the temporary data folder is in place
// before the harness is created and outlives it.
struct History : ::testing::Test {
    TempDataHome home;
    CommandHarness h;
    std::filesystem::path file() { return home.file("history.json"); }
    Json history() {
        auto out = h.call("get_history");
        // An ASSERT cannot be used here because it returns without a value, and this method
        // returns Json.
        EXPECT_TRUE(out.ok);
        return out.value;
    }
    void save(const Json& e) {
        auto out = h.call("save_history_entry", Json{{"entry", e}});
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(out.ok) << out.error;
    }
    // Writes the file directly, newest first: seed(3) gives the ids 3, 2, 1. Going past the save
    // command allows more entries than the store itself would keep, and it emits no event.
    void seed(int count) {
        std::string text = "[";
        for (int i = count; i >= 1; --i) text += (i == count ? "" : ",") + entry(std::to_string(i)).dump();
        write_raw(file(), text + "]");
    }
};

TEST_F(History, FirstSaveCreatesACompactFileWithExactlyThatEntry) {
    save(entry("1"));
    Json expected = Json::array({entry("1")});
    EXPECT_EQ(slurp(file()), expected.dump());
    EXPECT_EQ(history(), expected);
}

// The member is absent from the input but present as null in the file, so readers of the file can
// count on the key.
TEST_F(History, MissingScreenshotIsStoredAsNull) {
    save(entry("1", std::nullopt));
    EXPECT_EQ(history()[0]["screenshot_base64"], nullptr);
    EXPECT_NE(slurp(file()).find("\"screenshot_base64\":null"), std::string::npos);
}

// A save puts the new entry in front and then cuts the end. With 150 stored, the new entry and the
// ids 150 down to 52 make 1 + 99 = 100, so 52 is last; with 99 stored nothing is cut and 1 stays.
TEST_F(History, NewestFirstAndCappedAtOneHundred) {
    struct Case {
        int stored, expected_size;
        const char* expected_last;
    } cases[] = {{99, 100, "1"}, {100, 100, "2"}, {150, 100, "52"}};
    for (const auto& c : cases) {
        // Replaces the file of the previous row, so the rows do not add up.
        seed(c.stored);
        save(entry("new"));
        // This local h hides the fixture's harness for the rest of the loop body.
        Json h = history();
        ASSERT_EQ(h.size(), static_cast<std::size_t>(c.expected_size)) << c.stored;
        EXPECT_EQ(h[0]["id"], "new");
        EXPECT_EQ(h[1]["id"], std::to_string(c.stored));
        EXPECT_EQ(h.back()["id"], c.expected_last);
    }
}

// Saving does not look for an existing id: the second entry is added, not merged. Custom personas
// behave differently and are replaced by id.
TEST_F(History, SameIdTwiceKeepsBoth) {
    save(entry("7"));
    save(entry("7"));
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(History, UnknownKeysAreDroppedAndEscapesSurviveRewriting) {
    Json stored = entry("old");
    // The bracket inside a string would mislead anything that looked for the end of the array by
    // searching the text.
    stored["added_by_newer_version"] = {{"nested", {1, 2, "]"}}};
    stored["window_title"] = "tab \"x\" \u00e9 \\ \u2028";
    // Indentation and outer spaces are valid JSON, so a file laid out differently from the store's
    // own must still load.
    write_raw(file(), "[ " + stored.dump(2) + " ]\n");
    Json read = history();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].contains("added_by_newer_version"));
    EXPECT_EQ(read[0]["window_title"], stored["window_title"]);
    save(entry("new"));
    Json after = Json::parse(slurp(file()));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]["window_title"], stored["window_title"]);
    EXPECT_FALSE(after[1].contains("added_by_newer_version"));
    // The save rewrites the indented file in compact form. Newlines inside strings are escaped as
    // a backslash and n, so no raw newline may be left.
    EXPECT_EQ(slurp(file()).find('\n'), std::string::npos);
}

// One bad element empties the whole list; good entries are not picked out. The rows cover wrong
// types, missing fields, trailing text, a cut file, invalid UTF-8 (a lone E9 byte) and a file of
// zero length.
TEST_F(History, AnythingButAnArrayOfEntriesReadsAsEmptyAndIsReplacedBySave) {
    const char* damaged[] = {
        "not json",
        "{\"id\":\"1\"}",
        "[1,2]",
        "[{\"id\":\"1\"}]",  // required fields missing
        "[{\"id\":1,\"timestamp\":\"t\",\"app_name\":\"a\",\"window_title\":\"w\",\"result_text\":\"r\"}]",
        "[] trailing",
        "[{\"id\":\"1\",\"timestamp\":\"t\",\"app_name\":\"a\",\"window_title\":\"w\",\"result_text\":\"r\"}",  // cut
        "[{\"id\":\"caf\xE9\",\"timestamp\":\"t\",\"app_name\":\"a\",\"window_title\":\"w\",\"result_text\":\"r\"}]",
        "",
    };
    for (const char* text : damaged) {
        write_raw(file(), text);
        EXPECT_EQ(history(), Json::array()) << text;
        // The next save does not fail on the damaged content but starts a new list, so the old
        // bytes are gone afterwards.
        save(entry("fresh"));
        EXPECT_EQ(Json::parse(slurp(file())), Json::array({entry("fresh")})) << text;
    }
}

TEST_F(History, EveryChangeIsToldToThePages) {
    save(entry("1"));
    ASSERT_TRUE(
        h.call("save_history_follow_up", Json{{"id", "1"}, {"followUp", {{"question", "q"}, {"answer", "a"}}}}).ok);
    ASSERT_TRUE(h.call("clear_history").ok);
    EXPECT_FALSE(
        h.call("save_history_follow_up", Json{{"id", "1"}, {"followUp", {{"question", "q"}, {"answer", "a"}}}}).ok);
    // Four commands ran but only three changed anything: after the clear there is no entry "1", so
    // the last follow-up fails and must not be announced.
    ASSERT_EQ(h.shell.emitted.size(), 3u);
    for (const auto& [name, payload] : h.shell.emitted) EXPECT_EQ(name, "history-changed");
}

TEST_F(History, ClearLeavesAnEmptyArray) {
    save(entry("1"));
    ASSERT_TRUE(h.call("clear_history").ok);
    // Clearing writes an empty array instead of removing the file.
    EXPECT_EQ(slurp(file()), "[]");
    EXPECT_EQ(history(), Json::array());
}

// Each save reads, changes and rewrites the whole file, so two overlapping saves could drop an
// entry unless they take turns. Fifty stays below the cap of one hundred, so a missing entry
// cannot be blamed on trimming.
TEST_F(History, ConcurrentSavesLoseNothing) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([this, i] {
            EXPECT_TRUE(h.call("save_history_entry", Json{{"entry", entry(std::to_string(i))}}).ok);
        });
    for (auto& t : threads) t.join();
    Json all = history();
    ASSERT_EQ(all.size(), 50u);
    std::set<std::string> ids;
    for (const auto& e : all) ids.insert(e["id"].get<std::string>());
    // The size alone would also fit one entry stored twice and another lost; distinct ids rule
    // that out.
    EXPECT_EQ(ids.size(), 50u);
}

// The messages name the argument, the command and the field, and for a wrong type also what was
// found. With only an id given, the first missing field is reported, not all of them.
TEST_F(History, BadEntriesAreRefusedBeforeTheFileIsTouched) {
    save(entry("kept"));
    std::string before = slurp(file());
    struct Case {
        Json entry;
        const char* error;
    } cases[] = {
        {Json{{"id", "x"}}, "invalid args `entry` for command `save_history_entry`: missing field `timestamp`"},
        {[] {
             Json e = entry("x");
             e["result_text"] = 5;
             return e;
         }(),
         "invalid args `entry` for command `save_history_entry`: field `result_text`: expected a string, found a number"},
        {[] {
             Json e = entry("x");
             e["screenshot_base64"] = true;
             return e;
         }(),
         "invalid args `entry` for command `save_history_entry`: field `screenshot_base64`: expected a string, found a boolean"},
        {Json("text"), "invalid args `entry` for command `save_history_entry`: expected an object, found a string"},
    };
    for (const auto& c : cases) {
        auto out = h.call("save_history_entry", Json{{"entry", c.entry}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.error);
    }
    EXPECT_EQ(slurp(file()), before);
}

TEST_F(History, WriteFailureReportsTheSystemErrorAndKeepsTheFile) {
    save(entry("kept"));
    const std::string before = slurp(file());
    {
        // Two bytes are needed for even an empty array, so with a limit of one byte both the save
        // and the clear must fail. "File too large" is the system's text for EFBIG.
        FileSizeLimit full_disk(1);  // not even "[]" fits
        auto out = h.call("save_history_entry", Json{{"entry", entry("new")}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, "File too large");
        EXPECT_EQ(slurp(file()), before);
        out = h.call("clear_history");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, "File too large");
        EXPECT_EQ(slurp(file()), before);
    }
    // Read again outside the block, when the limiter object is gone, to show that the entry can
    // still be loaded.
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]["id"], "kept");
}

TEST_F(History, WriteIntoADirectoryInTheFilesPlaceReportsTheSystemError) {
    // Creates history.json itself as a folder with something in it, so it can be neither written
    // as a file nor removed as an empty folder.
    std::filesystem::create_directories(file() / "x");
    auto out = h.call("save_history_entry", Json{{"entry", entry("new")}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Is a directory");
    out = h.call("clear_history");
    EXPECT_EQ(out.error, "Is a directory");
    EXPECT_TRUE(std::filesystem::exists(file() / "x"));
}

TEST(HistoryLargeEntries, SurviveUnchanged) {
    TempDataHome home;
    std::string shot(400000, 'A');
    // Puts other Base64 characters at every seventh position. The index modulo 4 runs 0, 3, 2, 1,
    // so all four characters of the literal are used.
    for (std::size_t i = 0; i < shot.size(); i += 7) shot[i] = "+/9z"[i % 4];
    HistoryEntry e{"1", "t", "a", "w", std::string(70000, 'r'), shot};
    ASSERT_TRUE(save_history_entry(home.file("history.json"), e));
    // The second save has to load and rewrite the first entry, so the older copy, at index 1, has
    // been through the full round trip twice.
    ASSERT_TRUE(save_history_entry(home.file("history.json"), e));
    auto loaded = load_history(home.file("history.json"));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1], e);
}

// Later turns of a conversation ride along with the entry; its first answer stays in result_text.
TEST_F(History, FollowUpsAreAppendedToTheirEntryAndLoadedBack) {
    save(entry("1"));
    save(entry("2"));
    // The entry saved last comes first, so "1" is the second element here and after the
    // follow-ups.
    const std::string untouched = Json::array({entry("2"), entry("1")}).dump();
    EXPECT_EQ(slurp(file()), untouched);  // no member for entries without follow-ups

    const Json first = {{"question", "Translate"}, {"answer", "Bonjour \"x\""}};
    // A turn may have no question; it is stored as null and loaded as an empty optional.
    const Json second = {{"question", nullptr}, {"answer", "Again"}};
    ASSERT_TRUE(h.call("save_history_follow_up", Json{{"id", "1"}, {"followUp", first}}).ok);
    ASSERT_TRUE(h.call("save_history_follow_up", Json{{"id", "1"}, {"followUp", second}}).ok);

    Json expected_first = entry("1");
    expected_first["follow_ups"] = Json::array({first, second});
    EXPECT_EQ(history(), Json::array({entry("2"), expected_first}));
    EXPECT_EQ(slurp(file()), Json::array({entry("2"), expected_first}).dump());

    // A new save keeps the follow-ups of the stored entries.
    save(entry("3"));
    // After the third save the order is 3, 2, 1, which puts the entry with the turns at index 2.
    EXPECT_EQ(history()[2], expected_first);
    EXPECT_EQ(load_history(file())[2].follow_ups,
              (std::vector<ConversationTurn>{{"Translate", "Bonjour \"x\""}, {std::nullopt, "Again"}}));
}

TEST_F(History, FollowUpForAnUnknownEntryChangesNothing) {
    save(entry("1"));
    const std::string before = slurp(file());
    auto out = h.call("save_history_follow_up", Json{{"id", "9"}, {"followUp", {{"question", "q"}, {"answer", "a"}}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "History entry not found: 9");
    EXPECT_EQ(slurp(file()), before);
    // The entry exists this time, so the refusal comes from the incomplete turn alone.
    out = h.call("save_history_follow_up", Json{{"id", "1"}, {"followUp", {{"question", "q"}}}});
    EXPECT_EQ(out.error, "invalid args `followUp` for command `save_history_follow_up`: missing field `answer`");
    EXPECT_EQ(slurp(file()), before);
}

// Follow-ups are read more leniently than the required fields: a wrong shape costs only the turns,
// while a bad required field empties the whole list.
TEST_F(History, FollowUpsOfAnotherShapeAreDroppedButTheEntryStays) {
    Json odd = entry("1");
    odd["follow_ups"] = "not a list";
    Json bad_turn = entry("2");
    bad_turn["follow_ups"] = Json::array({{{"question", 3}, {"answer", "a"}}});
    write_raw(file(), Json::array({odd, bad_turn}).dump());
    EXPECT_EQ(history(), Json::array({entry("1"), entry("2")}));
}

TEST_F(History, DeletingAnEntryKeepsTheOthersAsTheyWere) {
    Json with_turns = entry("2");
    with_turns["follow_ups"] = Json::array({{{"question", "Why?"}, {"answer", "Because"}}});
    write_raw(file(), Json::array({entry("3"), with_turns, entry("1")}).dump());
    ASSERT_TRUE(h.call("delete_history_entry", Json{{"id", "3"}}).ok);
    EXPECT_EQ(slurp(file()), Json::array({with_turns, entry("1")}).dump());
    // The file was written directly, so the single event comes from the delete command.
    ASSERT_EQ(h.shell.emitted.size(), 1u);  // the main window shows the change
    EXPECT_EQ(h.shell.emitted[0].first, "history-changed");
    ASSERT_TRUE(h.call("delete_history_entry", Json{{"id", "1"}}).ok);
    ASSERT_TRUE(h.call("delete_history_entry", Json{{"id", "2"}}).ok);
    EXPECT_EQ(slurp(file()), "[]");
}

TEST_F(History, DeletingAnUnknownEntryIsAnErrorAndChangesNothing) {
    save(entry("1"));
    const std::string before = slurp(file());
    struct Case {
        Json args;
        const char* error;
    } cases[] = {
        {{{"id", "9"}}, "History entry not found: 9"},
        {{{"id", ""}}, "History entry not found: "},
        {Json::object(), "invalid args `id` for command `delete_history_entry`: missing key"},
    };
    for (const auto& c : cases) {
        auto out = h.call("delete_history_entry", c.args);
        EXPECT_FALSE(out.ok) << c.args;
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(slurp(file()), before);
    }
    // With no file there are no entries, so the delete gives the same "not found" error and must
    // not create a file on the way.
    std::filesystem::remove(file());
    EXPECT_EQ(h.call("delete_history_entry", Json{{"id", "1"}}).error, "History entry not found: 1");
    EXPECT_EQ(h.shell.emitted.size(), 1u);  // the save's only
    EXPECT_FALSE(std::filesystem::exists(file()));
}
