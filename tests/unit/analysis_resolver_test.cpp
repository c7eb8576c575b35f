/*
 * Checks how an application's names and its window title turn into a persona directive and a
 * preferred model. The tests pin the order of the decision: the privacy list first, which yields
 * an empty result, then personas in stored order, then application mappings, then browser rules on
 * the title, and GENERAL_UI last. Tests that call resolve() create a TempDataHome first, because
 * it reads the personas stored on disk; resolve_with() is handed both configuration and personas
 * and needs no folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "analysis/app_context.hpp"
#include "stores/personas.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;

namespace {

// Reads the expected text from the configuration itself, so the tables below can name a category
// instead of repeating its wording. The category must exist there.
std::string directive_of(const char* category) {
    return config()["categories"][category]["persona_directive"].get<std::string>();
}

CustomPersona persona(std::string match, std::string directive, std::string model,
                      std::vector<DocumentEntry> documents = {}) {
    CustomPersona p;
    // The id has to be built before match is moved from on the next line. A pattern "notion" gives
    // "p-notion", so two personas with the same pattern share an id.
    p.id = "p-" + match;
    p.app_name_match = std::move(match);
    p.display_name = "Mine";
    p.persona_directive = std::move(directive);
    p.model = std::move(model);
    p.documents = std::move(documents);
    return p;
}

}  // namespace

TEST(AppConfig, HoldsTheEightCategoriesAndTheirTables) {
    const Json& doc = config();
    EXPECT_EQ(doc["version"], "1.0.0");
    // ASSERT rather than EXPECT, as the checks further down look into these categories.
    ASSERT_EQ(doc["categories"].size(), 8u);
    EXPECT_EQ(doc["app_mappings"].size(), 43u);
    EXPECT_EQ(doc["browser_rules"]["title_keywords"].size(), 72u);
    EXPECT_EQ(doc["browser_rules"]["target_apps"],
              Json::parse(R"(["chrome","safari","edge","firefox","arc","brave","chromium","epiphany","falkon",
                              "konqueror","vivaldi","librewolf"])"));
    EXPECT_EQ(doc["privacy_blacklist"], Json::parse(R"(["1password","bitwarden","keepassxc","keychain access"])"));
    for (const auto& [key, category] : doc["categories"].items()) {
        const std::string d = category["persona_directive"].get<std::string>();
        EXPECT_TRUE(d.starts_with("Act as ")) << key;
        // Sentences are counted by their full stops, so a dot inside a name or an abbreviation
        // counts as one too.
        const auto sentences = std::count(d.begin(), d.end(), '.');
        EXPECT_GE(sentences, 1) << key;
        EXPECT_LE(sentences, 3) << key;
        EXPECT_TRUE(category["default_action"].is_string()) << key;
    }
    // Only the start has to agree: GENERAL_UI may say more than the bare fallback, which is used
    // when a category is not found.
    EXPECT_TRUE(directive_of("GENERAL_UI").starts_with(kFallbackDirective));
    EXPECT_EQ(std::string(kFallbackDirective).size(), 47u);
    // Every keyword is lower case, and every mapped category except MEDIA exists.
    for (const auto& [word, category] : doc["browser_rules"]["title_keywords"].items()) {
        EXPECT_EQ(fold_case(word), word);
        // MEDIA is left out on purpose: its titles end in the fallback directive with model
        // "claude", as the YouTube row below expects.
        if (category != "MEDIA") EXPECT_TRUE(doc["categories"].contains(category.get<std::string>())) << word;
    }
}

// One lookup and its expected outcome. GoogleTest finds PrintTo below through the namespace of
// this type, so the two must stay in the same one.
struct Case {
    const char* app;
    const char* title;
    const char* category;  // nullptr: the fallback directive
    const char* model;
};

// Printed by the case's application and title: the test's name stays the same from build to build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.app << " | " << c.title; }

class ResolveBuiltIn : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveBuiltIn, PicksTheCategory) {
    // Must exist before resolve() runs; otherwise personas stored on the machine could decide the
    // result.
    vistrel::testing::TempDataHome home;  // no personas
    const Case& c = GetParam();
    auto got = resolve(c.app, c.title);
    // An empty result means the privacy list refused the window. ASSERT stops here, before got is
    // dereferenced.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->persona_directive, c.category ? directive_of(c.category) : std::string(kFallbackDirective));
    EXPECT_EQ(got->preferred_model, c.model);
}

// Between them the rows reach each built-in step. "Slack" is decided by its mapping; "Safari" with
// a GitHub-like title would be decided by a keyword, and with "A quiet afternoon" falls to
// CONTENT_WEB; "Preview" is neither mapped nor a browser and ends in GENERAL_UI. Where two
// keywords fit a title, the one that sorts first wins, not the one that stands first in it.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveBuiltIn,
    ::testing::Values(Case{"Google Chrome", "user/repo: Pull request #12 - GitHub", "DEVELOPMENT", "aiand"},
                      Case{"Firefox", "Q3 dashboard - Figma", "PRODUCTIVITY_DATA", "openai"},  // "dashboard" < "figma"
                      Case{"Safari", "Lo-fi beats - YouTube", nullptr, "claude"},  // MEDIA: no such category
                      Case{"Safari", "A quiet afternoon", "CONTENT_WEB", "gemini"},
                      Case{"Arcade Runner", "Leaderboard", "GENERAL_UI", "claude"},  // "arc" is no word of it
                      Case{"Archive Manager", "report.zip", "GENERAL_UI", "claude"},
                      Case{"Slack", "github notifications", "COMMUNICATION", "openai"},  // mapping beats title
                      Case{"Unity", "Scene", "GAME_ENGINE", "aiand"},
                      Case{"Xcode", "main.swift", "DEVELOPMENT", "aiand"},  // "code" is no word of it: "xcode"
                      Case{"Preview", "photo.png", "GENERAL_UI", "claude"},
                      Case{"BLENDER", "", "CREATIVE_3D", "gemini"},
                      Case{"Brave Browser", "Ticket 42 \u00b7 JIRA", "DEVELOPMENT", "aiand"},
                      Case{"Microsoft Edge", "Home / X.com", "COMMUNICATION", "openai"},
                      Case{"Firefox", "c# generics - Stack Overflow", "DEVELOPMENT", "aiand"},
                      Case{"Firefox", "Canva - c# poster", "DEVELOPMENT", "aiand"},  // "c#" < "canva"
                      Case{"\u00c9DITEUR FIGMA", "", "CREATIVE_DESIGN", "gemini"}));  // Unicode folding

// The names a window of each application gets from the lookup, native, Flatpak or Snap: desktop
// entry names, application ids where no entry is installed, and program file names.
TEST(Resolve, SandboxedAndNativeBuildsResolveAlike) {
    vistrel::testing::TempDataHome home;  // no personas
    // The names in a family differ only in how one build or another reports the same application,
    // so they share one expected category.
    struct Family {
        std::vector<const char*> names;
        const char* category;
    } families[] = {
        {{"Firefox", "Firefox ESR", "Firefox Web Browser", "org.mozilla.firefox", "firefox_firefox", "firefox-esr"},
         "CONTENT_WEB"},
        {{"Google Chrome", "com.google.Chrome", "google-chrome", "chrome"}, "CONTENT_WEB"},
        {{"Slack", "com.slack.Slack", "slack_slack", "slack"}, "COMMUNICATION"},
        {{"Visual Studio Code", "com.visualstudio.code", "code_code", "code"}, "DEVELOPMENT"},
    };
    for (const auto& family : families)
        for (const char* name : family.names) {
            // The title holds no keyword, so a browser has to end in CONTENT_WEB. Names such as
            // "firefox_firefox" and "org.mozilla.firefox" must be recognised although '_' or '.'
            // joins their parts.
            auto got = resolve(name, "A quiet afternoon");
            ASSERT_TRUE(got) << name;
            EXPECT_EQ(got->persona_directive, directive_of(family.category)) << name;
        }
}

// Debian's packages as their windows name them: the desktop entry's Name, then the other names the
// lookup gives (window class, instance or app id, desktop-file id, program file).
TEST(Resolve, DebianApplicationsByEveryNameTheyHave) {
    vistrel::testing::TempDataHome home;  // no personas
    // The package only labels a failure; name and others are what the lookup receives.
    struct App {
        const char* package;
        const char* name;
        std::vector<std::string> others;
        const char* category;
    } apps[] = {
        {"firefox-esr", "Firefox ESR", {"firefox-esr", "Navigator", "firefox-esr"}, "CONTENT_WEB"},
        {"chromium", "Chromium Web Browser", {"chromium", "Chromium", "chromium"}, "CONTENT_WEB"},
        {"chromium", "Chromium", {"chromium"}, "CONTENT_WEB"},
        {"xterm", "XTerm", {"xterm", "debian-xterm"}, "DEVELOPMENT"},
        {"xterm", "xterm", {"XTerm"}, "DEVELOPMENT"},  // no entry found: the program's name
        {"xterm", "UXTerm", {"uxterm", "debian-uxterm"}, "DEVELOPMENT"},
        {"gnome-terminal",
         "Terminal",
         {"gnome-terminal-server", "Gnome-terminal", "org.gnome.terminal"},
         "DEVELOPMENT"},
        {"gnome-terminal (Wayland)", "Terminal", {"org.gnome.Terminal"}, "DEVELOPMENT"},
        {"konsole", "Konsole", {"konsole", "org.kde.konsole"}, "DEVELOPMENT"},
        {"xfce4-terminal", "Xfce Terminal", {"xfce4-terminal", "Xfce4-terminal"}, "DEVELOPMENT"},
        {"libreoffice-calc",
         "LibreOffice Calc",
         {"soffice.bin", "libreoffice-calc", "libreoffice"},
         "PRODUCTIVITY_DATA"},
        {"libreoffice-writer", "LibreOffice Writer", {"soffice.bin", "libreoffice-writer"}, "PRODUCTIVITY_DATA"},
        {"code", "Visual Studio Code", {"code", "Code"}, "DEVELOPMENT"},
        {"epiphany-browser", "Web", {"epiphany", "org.gnome.Epiphany"}, "CONTENT_WEB"},
        {"file-roller", "Archive Manager", {"file-roller", "File-roller", "org.gnome.FileRoller"}, "GENERAL_UI"},
        {"gnome-text-editor", "Text Editor", {"gnome-text-editor", "org.gnome.TextEditor"}, "GENERAL_UI"},
        {"eog", "Image Viewer", {"eog", "Eog", "org.gnome.eog"}, "GENERAL_UI"},
    };
    for (const auto& app : apps) {
        // Some display names say too little alone. "Web" is not among the target_apps, but its
        // other name "epiphany" is, and that makes it a browser.
        auto got = resolve(app.name, "A quiet afternoon", app.others);
        ASSERT_TRUE(got) << app.package;
        EXPECT_EQ(got->persona_directive, directive_of(app.category)) << app.package << ": " << app.name;
    }
}

// Every terminal of the application mappings gets the developer's role under its own name.
TEST(Resolve, EveryTerminalOfTheMappingsGetsItsRole) {
    vistrel::testing::TempDataHome home;
    for (const char* terminal : {"terminal", "xterm", "uxterm", "konsole", "alacritty", "kitty", "tilix", "terminator",
                                 "wezterm", "foot", "urxvt"}) {
        // A missing key yields "" and fails here, so the check below cannot pass merely because a
        // different key happened to match the name.
        ASSERT_EQ(config()["app_mappings"].value(terminal, ""), "DEVELOPMENT") << terminal;
        EXPECT_EQ(resolve(terminal, "~")->persona_directive, directive_of("DEVELOPMENT")) << terminal;
    }
}

TEST(Resolve, PrivacyListTestsEveryNameOfTheApplication) {
    vistrel::testing::TempDataHome home;
    // A desktop entry that renames KeePassXC's window: its class, program and entry still say so.
    EXPECT_FALSE(resolve("Notes", "Passwords", {"keepassxc", "notes"}));
    // The entry is found inside a longer, dotted name and regardless of case.
    EXPECT_FALSE(resolve("Vault", "", {"org.keepassxc.KeePassXC"}));
    EXPECT_FALSE(resolve("Passwords", "", {"com.bitwarden.desktop"}));
    // The counterpart to the first check: same name and title without "keepassxc" among the
    // others. It shows that the title "Passwords" is not what refuses the window.
    ASSERT_TRUE(resolve("Notes", "Passwords", {"gnome-notes"}));
    // A persona's pattern does not lift it.
    EXPECT_FALSE(resolve_with(config(), {persona("notes", "N.", "openai")}, "Notes", "", {"keepassxc"}));
    // Personas and mappings look at every name too.
    EXPECT_EQ(resolve_with(config(), {persona("gedit", "G.", "openai")}, "Text Editor", "", {"org.gnome.gedit"})
                  ->persona_directive,
              "G.");
}

TEST(Resolve, PrivacyListTestsTheApplicationNameOnly) {
    vistrel::testing::TempDataHome home;
    // An entry need not be the whole name: "1password" is found in "1Password 7", and the two
    // words "keychain access" in the middle of a longer name.
    EXPECT_FALSE(resolve("1Password 7", "Vault"));
    EXPECT_FALSE(resolve("Apple KEYCHAIN ACCESS helper", ""));
    EXPECT_FALSE(resolve("Bitwarden", "x"));
    auto allowed = resolve("Safari", "Why 1Password and KeePassXC differ");
    ASSERT_TRUE(allowed);
    // "gemini" is the model of CONTENT_WEB, so the title was treated as that of an ordinary web
    // page.
    EXPECT_EQ(allowed->preferred_model, "gemini");
}

TEST(Resolve, PrivacyComesBeforePersonas) {
    // The pattern "" matches every application, so this persona would win with "openai" if
    // personas were looked at before the privacy list.
    auto got = resolve_with(config(), {persona("", "Anything.", "openai")}, "Bitwarden", "");
    EXPECT_FALSE(got);
}

TEST(Resolve, PersonasComeFirstWithTheirReferenceBlocks) {
    // The browser persona stands first, so the Notion lookup also shows that a persona that does
    // not match is passed over.
    const std::vector<CustomPersona> personas = {
        persona("browser:jira", "Triage tickets.", "openai"),
        persona("notion", "Edit like an editor.", "", {{"empty.md", ""}, {"style.md", "Short sentences."}}),
    };
    auto notion = resolve_with(config(), personas, "Notion", "Roadmap");
    ASSERT_TRUE(notion);
    // The empty document leaves no trace, not even its heading; the other follows the directive
    // after a blank line.
    EXPECT_EQ(notion->persona_directive, "Edit like an editor.\n\n--- Reference: style.md ---\nShort sentences.");
    // A persona's empty model is handed on as it is. It is not filled in from the category or with
    // "claude".
    EXPECT_EQ(notion->preferred_model, "");

    auto jira = resolve_with(config(), personas, "Google Chrome", "PROJ-1 - Jira");
    ASSERT_TRUE(jira);
    EXPECT_EQ(jira->persona_directive, "Triage tickets.");
    EXPECT_EQ(jira->preferred_model, "openai");

    // A browser pattern is tested against the title only.
    auto app_named_jira = resolve_with(config(), personas, "jira", "board");
    ASSERT_TRUE(app_named_jira);
    EXPECT_EQ(app_named_jira->persona_directive, directive_of("GENERAL_UI"));
}

TEST(Resolve, PatternEdgeCases) {
    // "browser:" alone matches every title; "browser" (7 bytes) is an app fragment; "" matches all apps.
    auto any_title = resolve_with(config(), {persona("browser:", "T.", "gemini")}, "Preview", "anything");
    // "Preview" is not a browser, so the "browser:" prefix chooses what is tested, the title, and
    // does not limit the persona to browsers.
    ASSERT_TRUE(any_title);
    EXPECT_EQ(any_title->persona_directive, "T.");
    auto seven = resolve_with(config(), {persona("browser", "B.", "gemini")}, "Preview", "browser");
    ASSERT_TRUE(seven);
    // Without the colon the pattern is compared with the application name. The title "browser"
    // would have matched, "Preview" does not.
    EXPECT_NE(seven->persona_directive, "B.");
    auto empty = resolve_with(config(), {persona("", "E.", "claude")}, "Preview", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->persona_directive, "E.");
    // The first matching persona in stored order wins; patterns are folded.
    auto first =
        resolve_with(config(), {persona("NOT", "first.", "a"), persona("notion", "second.", "b")}, "Notion", "");
    // "NOT" folds to "not" and matches inside "notion": a persona's pattern may match part of a
    // word, while the mapping key "arc" must not match "Arcade Runner". The exact pattern "notion"
    // loses because it is stored second.
    EXPECT_EQ(first->persona_directive, "first.");
}

TEST(Resolve, ReadsStoredPersonasOnEveryCall) {
    vistrel::testing::TempDataHome home;
    // With nothing stored yet, the built-in mapping answers. This is the baseline for the change
    // below.
    EXPECT_EQ(resolve("Notion", "")->preferred_model, "openai");
    ASSERT_TRUE(save_personas_to_disk({persona("notion", "Mine.", "gemini")}));
    // The same lookup now has to return the saved persona, so personas must not be cached from the
    // first call.
    EXPECT_EQ(resolve("Notion", "")->persona_directive, "Mine.");
}

TEST(Resolve, DamagedDocumentsBehaveAsEmpty) {
    struct DocCase {
        const char* document;
        const char* app;
        const char* title;
        // nullopt stands for a window refused by the privacy list.
        std::optional<ResolvedContext> expected;
    };
    // A part of the wrong type is ignored without an error: a privacy list that is a plain string
    // refuses nothing, and in [3, "VAULT"] the number is skipped while "VAULT" still matches "my
    // vault". In the "ab" row the null under "a" settles the search, so "b" is never used; the
    // empty directive is kept, but the model 5 becomes "claude". "Studio code" sorts before
    // "studio" because 'S' is 0x53 and 's' is 0x73, so keys are ordered as written, before
    // folding.
    const DocCase cases[] = {
        {"{}", "1Password", "", ResolvedContext{kFallbackDirective, "claude"}},
        {R"({"privacy_blacklist": "1password"})", "1Password", "", ResolvedContext{kFallbackDirective, "claude"}},
        {R"({"privacy_blacklist": [3, "VAULT"]})", "my vault", "", std::nullopt},
        // A mapping whose value is not a string: no mapping applies, the browser rules follow.
        {R"({"app_mappings": {"arc": 1, "zzz": "X"}, "browser_rules": {"target_apps": ["arc"]},
             "categories": {"CONTENT_WEB": {"persona_directive": "web", "model": "gemini"}}})",
         "arc", "", ResolvedContext{"web", "gemini"}},
        // A keyword whose value is not a string decides CONTENT_WEB.
        {R"({"browser_rules": {"target_apps": ["edge"], "title_keywords": {"a": null, "b": "DEV"}},
             "categories": {"DEV": {"persona_directive": "dev", "model": "aiand"},
                            "CONTENT_WEB": {"persona_directive": "", "model": 5}}})",
         "edge", "ab", ResolvedContext{"", "claude"}},
        // The first key in byte order wins even when a later one is longer.
        {R"({"app_mappings": {"studio": "B", "Studio code": "A"},
             "categories": {"A": {"persona_directive": "a", "model": "openai"},
                            "B": {"persona_directive": "b", "model": "gemini"}}})",
         "studio code", "", ResolvedContext{"a", "openai"}},
    };
    for (const auto& c : cases) {
        auto got = resolve_with(Json::parse(c.document), {}, c.app, c.title);
        // The optionals are compared whole, so a refusal cannot pass for a fallback result.
        EXPECT_EQ(got, c.expected) << c.document;
    }
}
