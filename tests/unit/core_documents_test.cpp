#include <gtest/gtest.h>

#include <cstdio>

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
        std::string stream = "BT /F1 14 Tf 20 50 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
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
        auto first = text.find("First page text");
        auto second = text.find("Second page text");
        ASSERT_NE(first, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(first, second);
    }
}

TEST_F(Documents, TheExtensionDecidesHowAFileIsRead) {
    auto pdf = make_pdf({"Hello"});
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
    EXPECT_EQ(extract(put("straddle.txt", straddle)).value.get<std::string>(), std::string(59999, 'a'));
}
