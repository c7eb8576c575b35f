#pragma once
// The one HTTP request of an analysis, for each back end, and the settings that shape it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_records.hpp"
#include "analysis/providers.hpp"
#include "util/http_client.hpp"

namespace vistrel {

struct ProviderImage;  // analysis/provider_image.hpp

inline constexpr int kMaxOutputTokens = 4096;

// A chat-completions server's address as the requests extend it: trimmed, without trailing slashes
// or a final "/v1" ("http://host:8080/v1/" gives "http://host:8080").
std::string chat_server_origin(std::string_view address);

// The provider's base URL: its override file (anthropic_url, openai_url, aiand_url, gemini_url,
// local_url) or the public endpoint ("" for the local server, which has none); the files of the
// chat-completions servers (openai_url, aiand_url, local_url) read through chat_server_origin.
std::string provider_base_url(Provider provider);

// The chosen model: the setting file, or the default when it is missing or empty.
std::string provider_model(Provider provider);

// The local server as set up by the user: usable once both its address and its model are set.
struct LocalSetup {
    std::string url;
    std::string model;
    std::optional<std::string> key;  // sent as a bearer token only when present
    bool only = false;  // every analysis goes there, and nowhere else
    bool ready() const { return !url.empty() && !model.empty(); }
};
LocalSetup read_local_setup();

// One exchange after the first answer: the model's earlier answer and the user's next question.
struct FollowUp {
    std::string answer;
    std::string question;
};

struct PromptTexts {
    std::string system_prompt;
    std::string user_message;  // the first user message, sent with the picture
    std::vector<FollowUp> follow_ups;  // empty for a single question
};

// Builds the request for an own-key provider with `model` and the picture prepared for it; `key`
// goes in exactly as stored (the local server gets no credential when `key` is empty).
HttpRequest provider_request(Provider provider, std::string_view base_url, const std::string& model,
                             const PromptTexts& prompts, const ProviderImage& image, const std::string& key);

// The question the hosted service gets for a follow-up, which it has no field of turns for: the
// earlier turns, oldest first, as "Question: ...\nAnswer: ..." blocks (the default instruction
// where no question was typed) under a heading, then "Now answer this question: " and the question.
std::string hosted_question(const std::vector<ConversationTurn>& earlier, const std::optional<std::string>& question);

// Builds the hosted service's request ("/v1/analyze" on `base_url`): the request's question (with
// the earlier turns folded in, see hosted_question) and the picture prepared for the service (a
// PNG, as its "base64_image" has no media type).
HttpRequest hosted_request(std::string_view base_url, const AnalyzeRequest& request, const ProviderImage& image,
                           const std::string& id_token);

// The local server's list of models: GET "/v1/models" on `base_url`.
HttpRequest local_models_request(std::string_view base_url, const std::optional<std::string>& key);

}  // namespace vistrel
