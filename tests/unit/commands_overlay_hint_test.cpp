// The overlay hint drawn before the page loads speaks the language the pages would choose.
#include <gtest/gtest.h>

#include "commands/overlay_hint.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

// Checks how the hint's language is chosen and that its texts follow that choice. The first test
// passes a setting and a system locale straight to interface_language_code; the second writes the
// setting to a file in a temporary data home and reads the outcome through overlay_hint.
TEST(OverlayHint, TheInterfaceLanguageComesFromTheSettingElseTheSystem) {
    struct Case {
        const char* setting;
        const char* system;
        const char* code;
    } cases[] = {
        {"German", "ja_JP.UTF-8", "de"},  // the setting wins over the system
        {"Japanese", "", "ja"},
        {"Klingon", "fr_FR.UTF-8", "en"},  // a name the catalogue lacks
        {"", "fr_CA.UTF-8", "fr"},
        {"", "ar_EG", "ar"},
        {"", "nb_NO.UTF-8", "no"},
        {"", "pt-BR", "pt"},
        {"", "C", "en"},
        {"", "xx_YY", "en"},
        {"", "", "en"},
    };
    // An unknown setting does not fall through to the system: Klingon with a French locale gives
    // en, not fr. Only an empty setting lets the locale decide.
    for (const auto& c : cases)
        EXPECT_EQ(interface_language_code(c.setting, c.system), c.code) << c.setting << " / " << c.system;
}

TEST(OverlayHint, TextsComeFromThePagesCatalogue) {
    // Must stay alive for the whole test, since the setting is rewritten under it before each
    // overlay_hint call; each call has to see the newest value.
    testing::TempDataHome home;
    testing::write_raw(home.file("interface_language"), "German");
    const StrokeHint german = overlay_hint();
    EXPECT_FALSE(german.circle.empty());
    EXPECT_NE(german.circle, "to circle");
    EXPECT_FALSE(german.right_to_left);

    testing::write_raw(home.file("interface_language"), "Arabic");
    const StrokeHint arabic = overlay_hint();
    EXPECT_TRUE(arabic.right_to_left);
    EXPECT_NE(arabic.escape, "ESC to cancel");

    testing::write_raw(home.file("interface_language"), "English");
    const StrokeHint english = overlay_hint();
    EXPECT_EQ(english.circle, "to circle");
    EXPECT_EQ(english.highlight, "to highlight");
    EXPECT_EQ(english.switch_mode, "to switch mode");
    EXPECT_EQ(english.escape, "ESC to cancel");
}

}  // namespace
}  // namespace vistrel
