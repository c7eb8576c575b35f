/*
 * Checks how custom personas are stored, through the save, list and delete commands and the
 * contents of custom_personas.json. Saving is an update by id: a known id is replaced where it
 * stands and a new one goes to the end. The file is indented JSON, and one that does not parse
 * into valid personas counts as empty until the next save replaces it. The last test takes the
 * data folder away and calls the store's functions directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "stores/personas.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

// The members stand in the order the file is expected to have; the pretty-printing test compares
// against a dump of this object.
Json persona(const std::string& id, const std::string& name = "Reviewer") {
    return {{"id", id},
            {"app_name_match", "code"},
            {"display_name", name},
            {"persona_directive", "Review like a senior engineer."},
            {"documents", Json::array({{{"name", "guide.md"}, {"text", "Use RAII.\n"}}})},
            {"model", "claude"},
            {"created_at", "2026-12-15T10:00:00.000Z"}};
}

}  // namespace

struct Personas : ::testing::Test {
    TempDataHome home;
    CommandHarness h;
    std::filesystem::path file() { return home.file("custom_personas.json"); }
    Json list() { return h.call("get_custom_personas").value; }
    void save(const Json& p) { ASSERT_TRUE(h.call("save_custom_persona", Json{{"persona", p}}).ok); }
};

// After saving a, b and a again, the list is a, b: the changed persona keeps its place and is not
// moved to the end.
TEST_F(Personas, SaveAppendsThenReplacesInPlace) {
    save(persona("a"));
    save(persona("b"));
    save(persona("a", "Renamed"));
    Json l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["id"], "a");
    EXPECT_EQ(l[0]["display_name"], "Renamed");
    EXPECT_EQ(l[1]["id"], "b");
}

TEST_F(Personas, FileIsPrettyPrintedWithTwoSpacesInFieldOrder) {
    save(persona("a"));
    save(persona("b"));
    Json expected = Json::array({persona("a"), persona("b")});
    EXPECT_EQ(slurp(file()), expected.dump(2));
    EXPECT_EQ(list(), expected);
    // Spells out the start of the file as text, so the indentation and field order are also
    // checked without relying on persona().
    EXPECT_NE(slurp(file()).find("\n  {\n    \"id\": \"a\",\n    \"app_name_match\""), std::string::npos);
}

// Saving and deleting treat duplicates differently. A save replaces only the first match, so
// "second" stays and the count remains 3; a delete removes every match, leaving only "e".
TEST_F(Personas, DuplicateIdsInTheFile) {
    write_raw(file(), Json::array({persona("d", "first"), persona("d", "second"), persona("e")}).dump(2));
    save(persona("d", "new"));
    Json l = list();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]["display_name"], "new");
    EXPECT_EQ(l[1]["display_name"], "second");
    ASSERT_TRUE(h.call("delete_custom_persona", R"({"id":"d"})").ok);
    l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["id"], "e");
}

// Unlike deleting a history entry, an unknown id is no error here, and the file is created even
// though there was none.
TEST_F(Personas, DeletingAnUnknownIdStillWritesTheFile) {
    ASSERT_TRUE(h.call("delete_custom_persona", R"({"id":"nope"})").ok);
    EXPECT_EQ(slurp(file()), "[]");
}

TEST_F(Personas, MissingDocumentsBecomeAnEmptyArray) {
    Json p = persona("a");
    p.erase("documents");
    save(p);
    EXPECT_EQ(list()[0]["documents"], Json::array());
}

// In the last text only the name inside a document has the wrong type, yet the whole list reads as
// empty: nested fields are checked as strictly as the outer ones.
TEST_F(Personas, DamagedFileReadsEmptyAndIsReplacedByTheNextSave) {
    for (
        const char* text :
        {"{oops", "[{\"id\":\"a\"}]", "{}",
         "[{\"id\":\"a\",\"app_name_match\":\"x\",\"display_name\":\"n\",\"persona_directive\":\"d\",\"documents\":[{\"name\":1,\"text\":\"t\"}],\"model\":\"\",\"created_at\":\"t\"}]"}) {
        write_raw(file(), text);
        EXPECT_EQ(list(), Json::array()) << text;
        save(persona("z"));
        EXPECT_EQ(Json::parse(slurp(file())), Json::array({persona("z")}));
    }
}

TEST_F(Personas, BadPersonaIsRefusedNamingTheField) {
    Json p = persona("a");
    // The message names the nested field "text" but not the document it belongs to.
    p["documents"][0].erase("text");
    auto out = h.call("save_custom_persona", Json{{"persona", p}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "invalid args `persona` for command `save_custom_persona`: missing field `text`");
    p = persona("a");
    // An explicit null is reported as a wrong type, not as a missing field.
    p["model"] = nullptr;
    out = h.call("save_custom_persona", Json{{"persona", p}});
    EXPECT_EQ(out.error,
              "invalid args `persona` for command `save_custom_persona`: field `model`: expected a string, found null");
    // Both refusals came before any write, so the file was never created.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Personas, ConcurrentSavesLoseNothing) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([this, i] {
            // Every thread uses its own id; equal ids would replace each other and make the count
            // meaningless.
            EXPECT_TRUE(h.call("save_custom_persona", Json{{"persona", persona("p" + std::to_string(i))}}).ok);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(list().size(), 50u);
}

TEST(PersonasWithoutDataFolder, SavingFailsAndLoadingIsEmpty) {
    // The values are copied before the variables are removed, because the pointers from getenv may
    // not stay valid after that.
    std::string home_env = getenv("HOME") ? getenv("HOME") : "";
    // Kept optional so that a variable that was not set stays unset at the end instead of becoming
    // an empty one.
    std::optional<std::string> xdg;
    if (const char* x = getenv("XDG_DATA_HOME")) xdg = x;
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(personas_file_path(), std::nullopt);
    EXPECT_TRUE(load_personas_from_disk().empty());
    // Even an empty list is refused when there is nowhere to write it, while loading above gives
    // no error, just no personas.
    EXPECT_EQ(save_personas_to_disk({}).error, "Cannot resolve data dir");
    // The environment belongs to the whole process, so it is put back for the tests that run
    // later.
    setenv("HOME", home_env.c_str(), 1);
    if (xdg) setenv("XDG_DATA_HOME", xdg->c_str(), 1);
}
