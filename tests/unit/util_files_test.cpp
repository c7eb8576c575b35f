#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

using namespace vistrel;
using vistrel::testing::FileSizeLimit;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    TempDataHome home;
    auto path = home.file("history.json");
    write_raw(path, std::string(10000, 'x'));
    ASSERT_TRUE(write_file_atomic(path, "[]"));
    EXPECT_EQ(slurp(path), "[]");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home.data())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(Files, OwnerOnlyFilesAreCreated0600) {
    TempDataHome home;
    auto path = home.file("api_key");
    mode_t old = umask(0);  // even a permissive umask must not widen a credential file
    auto written = write_file_atomic(path, "secret", FileAccess::owner_only);
    umask(old);
    ASSERT_TRUE(written);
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
            Outcome<void> written;
            {
                FileSizeLimit full_disk(4);  // the new content fits only in part
                written = write_file_atomic(path, "[{\"new\":2},{\"new\":3}]", access, durability);
            }
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error, "File too large");
            EXPECT_EQ(slurp(path), "[{\"old\":1}]");
            int files = 0;  // the partial temporary file is gone
            for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home.data())) ++files;
            EXPECT_EQ(files, 1);
        }
    }
    ASSERT_TRUE(write_file_atomic(path, "[]"));  // the limit is lifted again
    EXPECT_EQ(slurp(path), "[]");
}

TEST(Files, WriteIntoAFileInsteadOfAFolderReportsTheSystemError) {
    TempDataHome home;
    write_raw(home.root() / "plain", "x");
    auto written = write_file_atomic(home.root() / "plain" / "shortcut", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error, "Not a directory");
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
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value->view(), big);
    EXPECT_GE(r.value->capacity(), big.size() + 64);
    EXPECT_EQ(r.value->data()[big.size() + 63], 0);
    auto proc = read_file_buffer("/proc/self/status", 64);  // size unknown to fstat
    ASSERT_TRUE(proc);
    EXPECT_NE(proc.value->view().find("Name:"), std::string::npos);
}
