/*
 * Builds the texts of a request by joining fixed wording with the persona, language, window and
 * question. system_prompt and user_message make the two halves, which single_text_prompt or
 * debug_text can join into one. No state is kept between calls.
 */
#include "analysis/prompts.hpp"

namespace vistrel {

std::string language_instruction(const std::optional<std::string>& language) {
    if (!language || language->empty()) return {};
    // The leading space separates this from the full stop that ends kAnswerRules.
    return " Always reply in " + *language + ".";
}

std::string system_prompt(std::string_view persona_directive, const std::optional<std::string>& language) {
    std::string out;
    // The 64 spare bytes are for the language sentence (24 for French); a longer one only costs a
    // reallocation.
    out.reserve(kPromptOpening.size() + persona_directive.size() + kAnswerRules.size() + 64);
    out += kPromptOpening;
    out += persona_directive;
    out += kAnswerRules;
    out += language_instruction(language);
    return out;
}

std::string user_message(std::string_view app_name, std::string_view window_title,
                         const std::optional<std::string>& user_question) {
    std::string out = "The user is currently using the app \"";
    out += app_name;
    out += "\" with the window title \"";
    out += window_title;
    out += "\". They have selected a region of their screen.\n\n";
    out += question_text(user_question);
    return out;
}

std::string_view question_text(const std::optional<std::string>& user_question) {
    // The view points into the caller's string, which must outlive it. Only an absent question
    // gets the default; an empty one stays empty.
    return user_question ? std::string_view(*user_question) : kDefaultInstruction;
}

std::string debug_follow_up(std::string_view answer, std::string_view question) {
    std::string out = "\n\nASSISTANT:\n";
    out += answer;
    out += "\n\nUSER:\n";
    out += question;
    return out;
}

std::string debug_text(std::string_view system_prompt, std::string_view user_message) {
    std::string out = "[DEBUG MODE \u2014 no API call made]\n\nSYSTEM PROMPT:\n";
    out += system_prompt;
    out += "\n\nUSER MESSAGE:\n";
    out += user_message;
    return out;
}

std::string single_text_prompt(std::string_view system_prompt, std::string_view user_message) {
    std::string out(system_prompt);
    out += "\n\n";
    out += user_message;
    return out;
}

}  // namespace vistrel
