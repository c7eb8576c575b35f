// The file dialog's filter patterns, matched as a glob like the file chooser does.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "platform/file_patterns.hpp"

namespace vistrel {
namespace {

bool listed(const std::string& pattern, const char* name) { return fnmatch(pattern.c_str(), name, 0) == 0; }

TEST(ExtensionPattern, SpellsEachLetterInBothCases) {
    EXPECT_EQ(extension_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(extension_pattern("MD"), "*.[mM][dD]");
    EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
}

TEST(ExtensionPattern, ListsDocumentsWhateverTheCaseOfTheirExtension) {
    const std::string patterns[] = {extension_pattern("pdf"), extension_pattern("txt"), extension_pattern("md")};
    auto any_lists = [&](const char* name) {
        for (const auto& p : patterns)
            if (listed(p, name)) return true;
        return false;
    };
    struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"report.pdf", true},      {"Report.PDF", true},  {"NOTES.TXT", true},  {"notes.Txt", true},
        {"README.md", true},       {"README.MD", true},   {"photo.png", false}, {"pdf", false},
        {"report.pdf.bak", false}, {"notes.txtx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(any_lists(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace vistrel
