#pragma once
// The one HTTP request of an analysis, for each back end.
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_records.hpp"
#include "util/http_client.hpp"

namespace vistrel {

enum class Provider { claude, openai, aiand, gemini };

// "claude", "openai", "aiand", "gemini".
const char* provider_id(Provider provider);

inline constexpr const char* kClaudeModel = "claude-opus-4-8";
inline constexpr const char* kOpenAiModel = "gpt-4o";
inline constexpr const char* kAiandModel = "google/gemma-4-31b-it";
inline constexpr int kMaxOutputTokens = 4096;

// A setting file of the data directory, trimmed; nothing when missing or empty.
std::optional<std::string> read_setting(const char* file);

// The provider's base URL: its override file (anthropic_url, openai_url, aiand_url, gemini_url) or
// the public endpoint.
std::string provider_base_url(Provider provider);

struct PromptTexts {
    std::string system_prompt;
    std::string user_message;
};

// Builds the request for an own-key provider; `key` goes in exactly as stored.
HttpRequest provider_request(Provider provider, std::string_view base_url, const PromptTexts& prompts,
                             const AnalyzeRequest& request, const std::string& key);

// Builds the hosted service's request ("/v1/analyze" on `base_url`).
HttpRequest hosted_request(std::string_view base_url, const AnalyzeRequest& request, const std::string& id_token);

}  // namespace vistrel
