/*
 * Pins the wording and layout of the texts sent to a model, so that an accidental edit to a prompt
 * shows up as a failure. Long constants are checked by byte size plus a few phrases; the functions
 * that join them are compared with whole expected strings.
 */
#include <gtest/gtest.h>

#include "analysis/prompts.hpp"

using namespace vistrel;

TEST(Prompts, FixedTextsHaveTheirSizesAndPhrases) {
    EXPECT_EQ(kPromptOpening, "You are an invisible, hyper-concise OS companion. ");
    // A deliberate change of wording has to update these sizes as well.
    EXPECT_EQ(kPromptOpening.size(), 50u);
    EXPECT_EQ(kAnswerRules.size(), 250u);
    EXPECT_TRUE(kAnswerRules.starts_with("\n\n"));
    EXPECT_TRUE(kAnswerRules.ends_with("more detail."));
    for (const char* phrase :
         {"\"In this screenshot\"", "\"I can see...\"",
          "Begin with one standalone sentence that fully summarizes your answer.", "under 3 paragraphs"})
        EXPECT_NE(kAnswerRules.find(phrase), std::string_view::npos) << phrase;
    EXPECT_EQ(kDefaultInstruction.size(), 199u);
    EXPECT_TRUE(kDefaultInstruction.starts_with("Analyze it and provide the most relevant observations"));
}

TEST(Prompts, SystemPromptPlacesDirectiveRulesAndLanguage) {
    struct Case {
        std::optional<std::string> language;
        std::string tail;
    };
    // No language and an empty language both add nothing; a named one adds a sentence with its own
    // leading space.
    const Case cases[] = {{std::nullopt, ""}, {"", ""}, {"Japanese", " Always reply in Japanese."}};
    for (const auto& c : cases) {
        const std::string got = system_prompt("Act as a tester.", c.language);
        EXPECT_EQ(got, std::string(kPromptOpening) + "Act as a tester." + std::string(kAnswerRules) + c.tail);
    }
    EXPECT_TRUE(system_prompt("D.", std::nullopt).ends_with("more detail."));
    EXPECT_EQ(language_instruction(std::string("French")), " Always reply in French.");
}

TEST(Prompts, UserMessageQuotesAppAndTitleVerbatim) {
    // The quotes inside the title are expected unescaped, next to the quotes that enclose it.
    const std::string head =
        "The user is currently using the app \"Code\" with the window title \"say \"hi\"\". They have selected a "
        "region of their screen.\n\n";
    EXPECT_EQ(user_message("Code", "say \"hi\"", std::nullopt), head + std::string(kDefaultInstruction));
    // An empty instruction is kept as given, so the message ends after the head. Only nullopt
    // brings in the default instruction.
    EXPECT_EQ(user_message("Code", "say \"hi\"", std::string("")), head);
    EXPECT_EQ(user_message("Code", "say \"hi\"", std::string("Why?")), head + "Why?");
}

TEST(Prompts, DebugAndSingleTextForms) {
    EXPECT_EQ(debug_text("S", "U"), "[DEBUG MODE \u2014 no API call made]\n\nSYSTEM PROMPT:\nS\n\nUSER MESSAGE:\nU");
    EXPECT_EQ(single_text_prompt("S", "U"), "S\n\nU");
}
