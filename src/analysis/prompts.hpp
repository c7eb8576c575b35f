#pragma once
// The texts an own-key analysis sends besides the image.
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

// The opening sentence of every system prompt, followed by a space (50 bytes).
inline constexpr std::string_view kPromptOpening = "You are an invisible, hyper-concise OS companion. ";
// The answer rules after the persona directive, from the blank line on (250 bytes).
inline constexpr std::string_view kAnswerRules =
    "\n\nNever start with phrases like \"In this screenshot\" or \"I can see...\". No introductions. "
    "Answer at once. Begin with one standalone sentence that fully summarizes your answer. Keep "
    "responses under 3 paragraphs unless explicitly asked for more detail.";
// The question when the user asked none (199 bytes).
inline constexpr std::string_view kDefaultInstruction =
    "Analyze it and provide the most relevant observations based on the current application and "
    "window context. Avoid speculation, and when something is genuinely uncertain, say that briefly "
    "where needed.";

// " Always reply in French." or empty when no language (absent or empty) is given.
std::string language_instruction(const std::optional<std::string>& language);

std::string system_prompt(std::string_view persona_directive, const std::optional<std::string>& language);

std::string user_message(std::string_view app_name, std::string_view window_title,
                         const std::optional<std::string>& user_question);

// The user's question, or the default instruction when there is none.
std::string_view question_text(const std::optional<std::string>& user_question);

// What debug mode answers instead of calling a provider.
std::string debug_text(std::string_view system_prompt, std::string_view user_message);

// One later exchange of a conversation in debug mode's text: "\n\nASSISTANT:\n{answer}\n\nUSER:\n{question}".
std::string debug_follow_up(std::string_view answer, std::string_view question);

// System prompt and user message as one text, for providers without a system slot.
std::string single_text_prompt(std::string_view system_prompt, std::string_view user_message);

}  // namespace vistrel
