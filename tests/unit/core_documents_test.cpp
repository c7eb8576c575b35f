/*
 * Runs extract_document_text through the command harness on files written to a temporary data
 * home, and compares the text or error that comes back. PDFs are assembled in memory by a small
 * writer, so the tests need no sample documents. The cases cover how the extension selects the
 * reader, the 60,000-byte cap with its handling of split characters, and files that must not be
 * waited on. Where a named pipe is involved, the call runs on a second thread so that a blocked
 * reader shows up as a timeout.
 */
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "commands/command_groups.hpp"
#include "commands/documents.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

// A small valid PDF with one line of Helvetica text per page.
std::string make_pdf(const std::vector<std::string>& pages) {
    // An object's number is its index here plus one, so the order of the push_back calls must
    // match the references: 1 catalog, 2 page tree, 3 font, then page i as 4 + 2i and its content
    // as 5 + 2i. Two pages become objects 4 and 6, with contents 5 and 7.
    std::vector<std::string> objects;
    std::string kids;
    int n = static_cast<int>(pages.size());
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        // The page text goes between the parentheses unescaped, so it must hold no backslash or
        // unbalanced parenthesis.
        std::string stream = "BT /F1 14 Tf 20 50 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at its "N 0 obj" line, as the
        // cross-reference table requires.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list. Two pages give seven objects and the header "0 8".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        // PDF fixes a cross-reference entry at 20 bytes, which is why the offset is padded to ten
        // digits and a space stands before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

struct Documents : ::testing::Test {
    TempDataHome home;
    CommandHarness h;
    std::string put(const std::string& name, const std::string& bytes) {
        auto path = home.root() / name;
        write_raw(path, bytes);
        return path.string();
    }
    CommandOutcome extract(const std::string& path) { return h.call("extract_document_text", Json{{"path", path}}); }
};

TEST_F(Documents, PdfTextOfAllPagesInOrderWhateverTheCaseOfTheExtension) {
    auto pdf = make_pdf({"First page text", "Second page text"});
    for (const char* name : {"report.pdf", "Report.PDF"}) {
        auto out = extract(put(name, pdf));
        ASSERT_TRUE(out.ok) << out.error;
        std::string text = out.value;
        // Searching for the text instead of comparing the whole result leaves room for whatever
        // spacing the extraction puts around a page.
        auto first = text.find("First page text");
        auto second = text.find("Second page text");
        ASSERT_NE(first, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(first, second);
    }
}

TEST_F(Documents, TheExtensionDecidesHowAFileIsRead) {
    auto pdf = make_pdf({"Hello"});
    // The content does not choose the reader: report.txt holds a PDF yet fails as a text file,
    // because the two bytes added at its end are not UTF-8. legacy.txt fails for its Latin-1
    // accents. Names without an extension, and a name that is only a dot and a word, are read as
    // text, and an empty file gives an empty string.
    struct Case {
        const char* name;
        std::string bytes;
        const char* prefix;  // expected error prefix, or "" for success
    } cases[] = {
        {"notes.pdf", "just text, not a PDF", "PDF extraction failed: "},
        {"report.txt", pdf + "\xFF\xFE", "Failed to read file: "},
        {"legacy.txt", "caf\xE9 cr\xE8me", "Failed to read file: "},
        {"README", "plain words", ""},
        {".notes", "dot file words", ""},
        {"archive.tar.md", "# heading", ""},
        {"empty.txt", "", ""},
    };
    for (const auto& c : cases) {
        auto out = extract(put(c.name, c.bytes));
        if (*c.prefix) {
            EXPECT_FALSE(out.ok) << c.name;
            // rfind with start position 0 can only match at the beginning, so this tests for a
            // prefix.
            EXPECT_EQ(out.error.rfind(c.prefix, 0), 0u) << c.name << ": " << out.error;
        } else {
            ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
            EXPECT_EQ(out.value, c.bytes);
        }
    }
}

TEST_F(Documents, MissingFilesNameTheReason) {
    auto out = extract((home.root() / "gone.md").string());
    EXPECT_EQ(out.error, "Failed to read file: No such file or directory");
    out = extract((home.root() / "gone.pdf").string());
    EXPECT_EQ(out.error, "PDF extraction failed: No such file or directory");
}

TEST_F(Documents, TextIsCappedAtSixtyThousandBytesOnACharacterBoundary) {
    EXPECT_EQ(extract(put("exact.txt", std::string(60000, 'a'))).value.get<std::string>().size(), 60000u);
    EXPECT_EQ(extract(put("over.txt", std::string(60001, 'a'))).value.get<std::string>(), std::string(60000, 'a'));
    // 59,999 ASCII bytes then a two-byte character that would straddle the limit.
    std::string straddle = std::string(59999, 'a') + "\xC3\xA9";
    // The file is 60,001 bytes long. A plain cut at 60,000 would leave the first half of the last
    // character, so the whole character is dropped and 59,999 bytes remain.
    EXPECT_EQ(extract(put("straddle.txt", straddle)).value.get<std::string>(), std::string(59999, 'a'));
}

TEST(DocumentCommand, RunsAsALongTaskOffTheMainThread) {
    bool found = false;
    for (const auto& spec : command_table())
        if (spec.name == "extract_document_text") {
            found = true;
            EXPECT_EQ(spec.mode, Mode::task);
            EXPECT_EQ(spec.lane, TaskLane::long_running);
        }
    // Without this flag the test would pass when the command is absent from the table, since the
    // checks in the loop would never run.
    EXPECT_TRUE(found);
}

// A text file is read only as far as the limit needs: from a pipe whose writer never ends, the
// first 60,000 bytes come back at once.
TEST_F(Documents, ATextFileIsReadOnlyUpToTheLimit) {
    const auto fifo = home.root() / "endless.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader may close its end while the writer still writes: a failed write, not a signal.
    struct IgnoreBrokenPipe {
        // The old handler is saved as the object is built and put back by the destructor, which
        // also covers the early return of a failed ASSERT.
        void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnoreBrokenPipe() { std::signal(SIGPIPE, before); }
    } ignore_broken_pipe;
    std::promise<void> release;
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs a thread of
    // its own.
    std::thread writer([&fifo, done = release.get_future()] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string piece(4096, 'a');  // 64 KiB in all: what a pipe holds without a reader
        // Sixteen pieces of 4,096 bytes are 65,536, enough to pass the 60,000-byte limit. The
        // result of write is dropped because it may fail once the reader has closed its end.
        for (int i = 0; i < 16; ++i) (void)!::write(fd, piece.data(), piece.size());
        // The wait outlasts the reader's ten seconds, so no end of file can help the reader within
        // its time, yet it is bounded.
        done.wait_for(std::chrono::seconds(30));  // keeps the pipe open: no end of file
        ::close(fd);
    });
    auto result = std::async(std::launch::async, [&] { return extract(fifo.string()); });
    // Only noted here and asserted after the join: a failed ASSERT returns at once, and destroying
    // a thread that is still joinable ends the process.
    const bool in_time = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(in_time) << "the whole file was waited for";
    auto out = result.get();
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, std::string(60000, 'a'));
}

// The character that straddles the limit is still checked; what lies further is not read.
TEST_F(Documents, OnlyTheBytesKeptAndTheStraddlingCharacterAreChecked) {
    // In the first case 0xC3 is byte 60,000 and its follower is no continuation byte, so the file
    // is refused. The emoji takes bytes 59,999 to 60,002 and is dropped whole. In the last two
    // cases the bad bytes begin after the limit and do no harm. The "b" is a literal of its own
    // because \x80b would be read as a single hex escape.
    struct Case {
        std::string bytes;
        std::optional<std::string> text;  // nothing: "Failed to read file: ..."
    } cases[] = {
        {std::string(59999, 'a') + "\xC3\x28", std::nullopt},  // broken character at the limit
        {std::string(59998, 'a') +
             "\xF0\x9F\x98\x80"
             "b",
         std::string(59998, 'a')},  // an emoji across it
        {std::string(60000, 'a') + "\xE2\x82", std::string(60000, 'a')},  // a file that ends mid-character
        {std::string(60010, 'a') + "\xFF", std::string(60000, 'a')},  // never read
    };
    for (const auto& c : cases) {
        auto out = extract(put("doc.txt", c.bytes));
        if (c.text) {
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.value, *c.text);
        } else {
            EXPECT_TRUE(out.error.starts_with("Failed to read file: ")) << out.error;
        }
    }
}

TEST_F(Documents, APdfIsCheckedBeforeItIsOpened) {
    const auto big = home.root() / "huge.pdf";
    { std::ofstream(big) << "%PDF-1.4\n"; }
    // 200 << 20 is 209,715,200, so the file is one byte over the limit.
    std::filesystem::resize_file(big, (200u << 20) + 1);  // sparse: no disk space taken
    EXPECT_EQ(extract(big.string()).error, "PDF extraction failed: the file is larger than 200 MB");

    const auto fifo = home.root() / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This pipe has no writer, so a plain open for reading would block; hence the second thread
    // and the time limit.
    auto result = std::async(std::launch::async, [&] { return extract(fifo.string()); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Needed before FAIL returns: the destructor of a future from std::async waits for its
        // task, so a reader still blocked would hang the test.
        int fd = ::open(fifo.c_str(), O_WRONLY);  // lets the waiting reader go
        ::close(fd);
        FAIL() << "the pipe was opened and waited on";
    }
    EXPECT_EQ(result.get().error, "PDF extraction failed: not a regular file");
    std::filesystem::create_directory(home.root() / "folder.pdf");
    EXPECT_EQ(extract((home.root() / "folder.pdf").string()).error, "PDF extraction failed: Is a directory");
}
