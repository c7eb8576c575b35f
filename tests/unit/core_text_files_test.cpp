#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

using namespace vistrel;
using vistrel::testing::FileSizeLimit;
using vistrel::testing::TempDataHome;
using vistrel::testing::slurp;
using vistrel::testing::write_raw;

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Cmd+Shift+Space \n", "Cmd+Shift+Space"},
        {"\t\r\nvalue\r\n", "value"},
        {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},                 // U+00A0
        {"\xE2\x80\x83" "em\xE3\x80\x80", "em"},          // U+2003, U+3000
        {"\xC2\x85nel\xC2\x85", "nel"},                   // U+0085
        {"\vvt\v", "vt"},                                // U+000B
        {"\x0B\xC2\xA0sk-ant-key\xE2\x80\x83\x0B", "sk-ant-key"},  // a pasted key
        {"\xE1\x9A\x80" "ogham\xE2\x80\xAF", "ogham"},  // U+1680, U+202F
        {"\xE2\x80\xA8" "sep\xE2\x80\xA9", "sep"},      // U+2028, U+2029
        {"\xE2\x81\x9F" "math\xE2\x80\x8A", "math"},    // U+205F, U+200A
        {"inner  space", "inner  space"},
        {" \n\t ", ""},
        {"", ""},
        {" caf\xC3\xA9 ", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

// Characters that look blank but are not Unicode white space stay: trimming must not eat into a key.
TEST(Trim, KeepsCharactersThatAreNotWhiteSpace) {
    struct Case {
        std::string in;
    } cases[] = {
        {"\xE2\x80\x8Bzwsp\xE2\x80\x8B"},  // U+200B zero width space
        {"\xEF\xBB\xBF" "bom"},               // U+FEFF
        {"\xE1\xA0\x8E" "mvs"},               // U+180E, white space before Unicode 6.3 only
        {"\x1C" "fs\x1F"},                     // information separators
        {"\x7F" "del"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.in) << "input: " << c.in;
}

TEST(Trim, KeepsInvalidBytes) {
    EXPECT_EQ(trim(" \xFF\xFE "), "\xFF\xFE");
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
    std::string text = "ab\xC3\xA9" "c";  // a b é c
    EXPECT_EQ(utf8_prefix(text, 3), "ab");
    EXPECT_EQ(utf8_prefix(text, 4), "ab\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 100), text);
    std::string euro = "\xE2\x82\xAC\xE2\x82\xAC";
    EXPECT_EQ(utf8_prefix(euro, 5), "\xE2\x82\xAC");
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    TempDataHome home;
    auto path = home.file("history.json");
    write_raw(path, std::string(10000, 'x'));
    ASSERT_FALSE(write_file_atomic(path, "[]"));
    EXPECT_EQ(slurp(path), "[]");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home.data())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(Files, OwnerOnlyFilesAreCreated0600) {
    TempDataHome home;
    auto path = home.file("api_key");
    mode_t old = umask(0);  // even a permissive umask must not widen a credential file
    auto err = write_file_atomic(path, "secret", FileAccess::owner_only);
    umask(old);
    ASSERT_FALSE(err);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, FailedWriteKeepsTheOldContent) {
    TempDataHome home;
    auto path = home.file("history.json");
    write_raw(path, "[{\"old\":1}]");
    for (auto access : {FileAccess::readable_by_others, FileAccess::owner_only}) {
        for (auto durability : {Durability::synced, Durability::at_rename}) {
            std::optional<std::string> err;
            {
                FileSizeLimit full_disk(4);  // the new content fits only in part
                err = write_file_atomic(path, "[{\"new\":2},{\"new\":3}]", access, durability);
            }
            ASSERT_TRUE(err);
            EXPECT_EQ(*err, "File too large");
            EXPECT_EQ(slurp(path), "[{\"old\":1}]");
            int files = 0;  // the partial temporary file is gone
            for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home.data())) ++files;
            EXPECT_EQ(files, 1);
        }
    }
    ASSERT_FALSE(write_file_atomic(path, "[]"));  // the limit is lifted again
    EXPECT_EQ(slurp(path), "[]");
}

TEST(Files, WriteIntoAFileInsteadOfAFolderReportsTheSystemError) {
    TempDataHome home;
    write_raw(home.root() / "plain", "x");
    auto err = write_file_atomic(home.root() / "plain" / "shortcut", "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "Not a directory");
}

TEST(Files, ReadsAreForgiving) {
    TempDataHome home;
    write_raw(home.file("latin1"), "caf\xE9");
    write_raw(home.file("blank"), " \n ");
    write_raw(home.file("value"), "  v \n");
    std::filesystem::create_directories(home.file("folder"));
    EXPECT_FALSE(read_text_file(home.file("missing")));
    EXPECT_FALSE(read_text_file(home.file("latin1")));
    EXPECT_FALSE(read_text_file(home.file("folder")));
    EXPECT_FALSE(read_trimmed_file(home.file("blank")));
    EXPECT_EQ(read_trimmed_file(home.file("value")), "v");
}

TEST(Files, ReadsLargeFilesWhole) {
    TempDataHome home;
    std::string big(5 * 1024 * 1024 + 17, 'q');
    write_raw(home.file("big"), big);
    auto r = read_file_buffer(home.file("big"), 64);
    ASSERT_TRUE(r.buffer);
    EXPECT_EQ(r.buffer->view(), big);
    EXPECT_GE(r.buffer->capacity(), big.size() + 64);
    EXPECT_EQ(r.buffer->data()[big.size() + 63], 0);
    auto proc = read_file_buffer("/proc/self/status", 64);  // size unknown to fstat
    ASSERT_TRUE(proc.buffer);
    EXPECT_NE(proc.buffer->view().find("Name:"), std::string::npos);
}
