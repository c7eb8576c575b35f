#include "analysis/provider_requests.hpp"

#include "analysis/prompts.hpp"
#include "state/data_dir.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

std::string compact(const Json& body) {
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json anthropic_body(const PromptTexts& prompts, const AnalyzeRequest& request) {
    Json image = Json::object();
    image["type"] = "image";
    image["source"] = Json::object();
    image["source"]["type"] = "base64";
    image["source"]["media_type"] = "image/png";
    image["source"]["data"] = request.base64_image;
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = prompts.user_message;
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = Json::array({std::move(image), std::move(text)});

    Json body = Json::object();
    body["model"] = kClaudeModel;
    body["max_tokens"] = kMaxOutputTokens;
    body["stream"] = true;
    body["system"] = prompts.system_prompt;
    body["messages"] = Json::array({std::move(message)});
    return body;
}

Json chat_completions_body(const char* model, const PromptTexts& prompts, const AnalyzeRequest& request) {
    Json system = Json::object();
    system["role"] = "system";
    system["content"] = prompts.system_prompt;
    Json image = Json::object();
    image["type"] = "image_url";
    image["image_url"] = Json::object();
    image["image_url"]["url"] = "data:image/png;base64," + request.base64_image;
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = prompts.user_message;
    Json user = Json::object();
    user["role"] = "user";
    user["content"] = Json::array({std::move(image), std::move(text)});

    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = kMaxOutputTokens;
    body["stream"] = true;
    body["messages"] = Json::array({std::move(system), std::move(user)});
    return body;
}

Json gemini_body(const PromptTexts& prompts, const AnalyzeRequest& request) {
    Json image = Json::object();
    image["inline_data"] = Json::object();
    image["inline_data"]["mime_type"] = "image/png";
    image["inline_data"]["data"] = request.base64_image;
    Json text = Json::object();
    text["text"] = single_text_prompt(prompts.system_prompt, prompts.user_message);
    Json content = Json::object();
    content["parts"] = Json::array({std::move(image), std::move(text)});

    Json body = Json::object();
    body["contents"] = Json::array({std::move(content)});
    body["generationConfig"] = Json::object();
    body["generationConfig"]["maxOutputTokens"] = kMaxOutputTokens;
    return body;
}

}  // namespace

const char* provider_id(Provider provider) {
    switch (provider) {
        case Provider::claude: return "claude";
        case Provider::openai: return "openai";
        case Provider::aiand: return "aiand";
        case Provider::gemini: return "gemini";
    }
    return "";
}

std::optional<std::string> read_setting(const char* file) {
    return read_trimmed_file(data_dir_path() / file);
}

std::string provider_base_url(Provider provider) {
    switch (provider) {
        case Provider::claude: return read_setting("anthropic_url").value_or("https://api.anthropic.com");
        case Provider::openai: return read_setting("openai_url").value_or("https://api.openai.com");
        case Provider::aiand: return read_setting("aiand_url").value_or("https://api.aiand.com");
        case Provider::gemini:
            return read_setting("gemini_url").value_or("https://generativelanguage.googleapis.com");
    }
    return {};
}

HttpRequest provider_request(Provider provider, std::string_view base_url, const PromptTexts& prompts,
                             const AnalyzeRequest& request, const std::string& key) {
    HttpRequest out;
    out.secrets = {key};
    out.headers.emplace_back("content-type", "application/json");
    switch (provider) {
        case Provider::claude:
            out.url = std::string(base_url) + "/v1/messages";
            out.headers.emplace_back("x-api-key", key);
            out.headers.emplace_back("anthropic-version", "2023-06-01");
            out.body = compact(anthropic_body(prompts, request));
            break;
        case Provider::openai:
        case Provider::aiand:
            out.url = std::string(base_url) + "/v1/chat/completions";
            out.headers.emplace_back("Authorization", "Bearer " + key);
            out.body = compact(
                chat_completions_body(provider == Provider::openai ? kOpenAiModel : kAiandModel, prompts, request));
            break;
        case Provider::gemini:
            out.url = std::string(base_url) + "/v1beta/models/gemini-2.0-flash:generateContent?key=" + key;
            out.body = compact(gemini_body(prompts, request));
            break;
    }
    return out;
}

HttpRequest hosted_request(std::string_view base_url, const AnalyzeRequest& request, const std::string& id_token) {
    HttpRequest out;
    out.url = std::string(base_url) + "/v1/analyze";
    out.secrets = {id_token};
    out.headers.emplace_back("content-type", "application/json");
    out.headers.emplace_back("Authorization", "Bearer " + id_token);
    out.body = compact(Json(request));
    return out;
}

}  // namespace vistrel
