/*
 * Turns prompts, a prepared picture and a credential into an HttpRequest, and reads the settings
 * that give a provider its address and model. provider_request picks the URL, headers and JSON
 * body by the protocol in the provider's row; each of its three body builders puts the picture
 * ahead of the text in the first user turn and the follow-ups after it. The paths are appended to
 * the base URL as they stand, so a base URL must not end in a slash. The hosted service takes one
 * question instead of turns, so its request folds the conversation into text.
 */
#include "analysis/provider_requests.hpp"

#include <cctype>

#include "analysis/local_server.hpp"
#include "analysis/prompts.hpp"
#include "analysis/provider_image.hpp"
#include "stores/settings.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// Indent -1 gives JSON on one line. The replace handler turns invalid UTF-8 into U+FFFD; the
// library's default would throw, and one bad byte in a prompt or an answer would lose the request.
std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json text_message(const char* role, const std::string& text) {
    Json message = Json::object();
    message["role"] = role;
    message["content"] = text;
    return message;
}

// The earlier answers and the later questions, after the first user message.
void append_follow_ups(Json& messages, const PromptTexts& prompts) {
    // The answer goes before the question because `messages` already ends with a user turn. Two
    // follow-ups thus give user, assistant, user, assistant, user, with the newest question last.
    for (const FollowUp& turn : prompts.follow_ups) {
        messages.push_back(text_message("assistant", turn.answer));
        messages.push_back(text_message("user", turn.question));
    }
}

// The system prompt is a field of the body here, not a message, so `messages` starts with the user
// turn. The picture's media type and its base64 text travel in separate fields.
Json anthropic_body(const std::string& model, const PromptTexts& prompts, const ProviderImage& picture) {
    Json image = Json::object();
    image["type"] = "image";
    image["source"] = Json::object();
    image["source"]["type"] = "base64";
    image["source"]["media_type"] = picture.media_type;
    image["source"]["data"] = picture.base64;
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = prompts.user_message;
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = Json::array({std::move(image), std::move(text)});

    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = kMaxOutputTokens;
    body["stream"] = true;
    body["system"] = prompts.system_prompt;
    body["messages"] = Json::array({std::move(message)});
    // Must come after `messages` has been set to the array with the first turn, since the
    // follow-ups are pushed onto it.
    append_follow_ups(body["messages"], prompts);
    return body;
}

// Differs from the Anthropic body in two ways: the system prompt is the first message, and the
// picture is a single data URL that carries the media type inside it.
Json chat_completions_body(const std::string& model, const PromptTexts& prompts, const ProviderImage& picture) {
    Json system = Json::object();
    system["role"] = "system";
    system["content"] = prompts.system_prompt;
    Json image = Json::object();
    image["type"] = "image_url";
    image["image_url"] = Json::object();
    image["image_url"]["url"] = "data:" + picture.media_type + ";base64," + picture.base64;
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
    append_follow_ups(body["messages"], prompts);
    return body;
}

Json gemini_text_content(const char* role, const std::string& text) {
    Json content = Json::object();
    content["role"] = role;
    // The inner double braces make an object with the one key "text"; the explicit array call
    // keeps `parts` a list even with a single entry.
    content["parts"] = Json::array({Json{{"text", text}}});
    return content;
}

// A single question carries no roles; a conversation names each turn "user" or "model".
Json gemini_body(const PromptTexts& prompts, const ProviderImage& picture) {
    Json image = Json::object();
    image["inline_data"] = Json::object();
    image["inline_data"]["mime_type"] = picture.media_type;
    image["inline_data"]["data"] = picture.base64;
    Json text = Json::object();
    // This body has no separate system field, so the system prompt and the first question share
    // one text part.
    text["text"] = single_text_prompt(prompts.system_prompt, prompts.user_message);
    Json first = Json::object();
    if (!prompts.follow_ups.empty()) first["role"] = "user";
    first["parts"] = Json::array({std::move(image), std::move(text)});

    Json contents = Json::array({std::move(first)});
    for (const FollowUp& turn : prompts.follow_ups) {
        contents.push_back(gemini_text_content("model", turn.answer));
        contents.push_back(gemini_text_content("user", turn.question));
    }
    // Neither the model nor a stream flag appears in the body: provider_request names the model in
    // the URL, and generateContent returns the answer whole.
    Json body = Json::object();
    body["contents"] = std::move(contents);
    body["generationConfig"] = Json::object();
    body["generationConfig"]["maxOutputTokens"] = kMaxOutputTokens;
    return body;
}

// The model as one path segment: everything outside the unreserved characters is percent-encoded.
std::string path_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char is undefined for std::isalnum and would index
    // kHex out of range below. UTF-8 text is escaped byte by byte.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // The high four bits come first, then the low four: '/' is 0x2F, so "a/b" becomes
            // "a%2Fb" and stays one path segment.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string chat_server_origin(std::string_view address) {
    std::string url = trim(address);
    auto drop_slashes = [&] {
        while (!url.empty() && url.back() == '/') url.pop_back();
    };
    drop_slashes();
    if (url.ends_with("/v1")) url.resize(url.size() - 3);
    drop_slashes();
    return url;
}

std::string provider_base_url(Provider provider) {
    const ProviderRow& row = provider_row(provider);
    auto stored = read_setting(row.url_file);
    if (!stored) return row.public_url;
    // The chat-completions servers' files are often written by hand as ".../v1/", the form their
    // documentation gives: read them as the origin that the requests extend.
    return row.protocol == Protocol::chat_completions ? chat_server_origin(*stored) : *stored;
}

// The local server's default is empty, so without a stored model LocalSetup::ready() stays false.
std::string provider_model(Provider provider) {
    return read_setting(model_setting_file(provider)).value_or(default_model(provider));
}

LocalSetup read_local_setup() {
    LocalSetup setup;
    // The address is read first because the key is looked up by it. It has already been through
    // chat_server_origin, so an address written with or without "/v1" leads to the same lookup.
    setup.url = provider_base_url(Provider::local);
    setup.model = provider_model(Provider::local);
    setup.key = local_key_for(setup.url);  // only to the origin it was saved for
    // Only the exact text "1" turns this on; a missing setting or another value leaves it off.
    setup.only = read_setting("local_only") == "1";
    return setup;
}

HttpRequest provider_request(Provider provider, std::string_view base_url, const std::string& model,
                             const PromptTexts& prompts, const ProviderImage& image, const std::string& key) {
    HttpRequest out;
    // Listed apart from its use because the key's place varies: a header for two protocols, the
    // URL itself for Gemini.
    out.secrets = {key};
    out.headers.emplace_back("content-type", "application/json");
    const ProviderRow& row = provider_row(provider);
    // The choice is by protocol, not provider, so OpenAI, ai& and the local server share one
    // branch.
    switch (row.protocol) {
        case Protocol::anthropic_messages:
            out.url = std::string(base_url) + "/v1/messages";
            out.headers.emplace_back("x-api-key", key);
            out.headers.emplace_back("anthropic-version", "2023-06-01");
            out.body = compact(anthropic_body(model, prompts, image));
            break;
        case Protocol::chat_completions:
            out.url = std::string(base_url) + "/v1/chat/completions";
            // A provider without a key file (the local server) may need no credential at all.
            if (row.key_file || !key.empty()) out.headers.emplace_back("Authorization", "Bearer " + key);
            out.body = compact(chat_completions_body(model, prompts, image));
            break;
        case Protocol::gemini:
            // The model is escaped because it can come from a setting file, and a '/' or '?' in it
            // would change the path or start the query early.
            out.url = std::string(base_url) + "/v1beta/models/" + path_segment(model) + ":generateContent?key=" + key;
            out.body = compact(gemini_body(prompts, image));
            break;
    }
    return out;
}

// question_text is applied to the earlier questions and the new one alike, so a turn without a
// typed question still gets a text after its label.
std::string hosted_question(const std::vector<ConversationTurn>& earlier, const std::optional<std::string>& question) {
    std::string out = "Earlier in this conversation about the same selection:";
    for (const auto& turn : earlier) {
        out += "\n\nQuestion: ";
        out += question_text(turn.question);
        out += "\nAnswer: ";
        out += turn.answer;
    }
    out += "\n\nNow answer this question: ";
    out += question_text(question);
    return out;
}

HttpRequest hosted_request(std::string_view base_url, const AnalyzeRequest& request, const ProviderImage& image,
                           const std::string& id_token) {
    HttpRequest out;
    out.url = std::string(base_url) + "/v1/analyze";
    out.secrets = {id_token};
    out.headers.emplace_back("content-type", "application/json");
    out.headers.emplace_back("Authorization", "Bearer " + id_token);
    // The serialized request is the starting point, and the assignments below must follow it: they
    // put the prepared picture, and for a follow-up the folded question, in place of what the
    // request held.
    Json body = Json(request);
    body["base64_image"] = image.base64;
    // The service takes one question: a follow-up carries the earlier turns inside it.
    if (!request.conversation.empty())
        body["user_question"] = hosted_question(request.conversation, request.user_question);
    out.body = compact(body);
    return out;
}

// `base_url` is expected as chat_server_origin leaves it; one still ending in "/v1" would give
// "/v1/v1/models". Without a key, neither the header nor the secret is set.
HttpRequest local_models_request(std::string_view base_url, const std::optional<std::string>& key) {
    HttpRequest out;
    out.method = "GET";
    out.url = std::string(base_url) + "/v1/models";
    if (key) {
        out.secrets = {*key};
        out.headers.emplace_back("Authorization", "Bearer " + *key);
    }
    return out;
}

}  // namespace vistrel
