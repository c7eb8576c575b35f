/*
 * Holds the provider table and answers questions about providers by searching or walking it.
 * Member pointers in a row tie it to its key slot in AppState and its flag in HeldKeys, so the
 * loops that load keys and report them name no provider. Callers that walk the rows see them in
 * table order, which makes that order part of the behavior.
 */
#include "analysis/providers.hpp"

#include <algorithm>
#include <array>

#include "stores/keys.hpp"

namespace vistrel {
namespace {

// Decimal megabytes: below the limit whichever megabyte a provider means.
constexpr std::size_t kMegabyte = 1000 * 1000;

// Anthropic: 1568 px on the long edge and 1.15 megapixels; base64 under 5 MB. OpenAI, ai& and the
// local server: within 2048x2048, then 768 px on the short side; 20 MB. Gemini: 3072 px on the
// long edge; 7 MB per inline picture.
constexpr ImageLimits kAnthropicLimits{1568, 0, 1'150'000, 5 * kMegabyte, false};
// Both edge limits apply and the stricter one wins: 4000x2000 needs 0.512 for the long edge and
// 0.384 for the short one, so it goes out as 1536x768.
constexpr ImageLimits kChatCompletionsLimits{2048, 768, 0, 20 * kMegabyte, false};
constexpr ImageLimits kGeminiLimits{3072, 0, 0, 7 * kMegabyte, false};

// The row order differs from the enum's (gemini stands before aiand here), so a row must be found
// by its `provider` field, not by using the enum value as an index.
const std::array<ProviderRow, 5> kProviders{{
    {Provider::claude, "claude", "api_key", &AppState::api_key, "Failed to save API key: ", &HeldKeys::claude,
     "anthropic_url", "https://api.anthropic.com", "anthropic_model", "claude-opus-4-8", true, false,
     Protocol::anthropic_messages, kAnthropicLimits},
    {Provider::openai, "openai", "openai_key", &AppState::openai_key, "Failed to save OpenAI key: ", &HeldKeys::openai,
     "openai_url", "https://api.openai.com", "openai_model", "gpt-4o", true, false, Protocol::chat_completions,
     kChatCompletionsLimits},
    {Provider::gemini, "gemini", "gemini_key", &AppState::gemini_key, "Failed to save Gemini key: ", &HeldKeys::gemini,
     "gemini_url", "https://generativelanguage.googleapis.com", "gemini_model", "gemini-2.0-flash", true, false,
     Protocol::gemini, kGeminiLimits},
    {Provider::aiand, "aiand", "aiand_key", &AppState::aiand_key, "Failed to save Ai& key: ", &HeldKeys::aiand,
     "aiand_url", "https://api.aiand.com", "aiand_model", "google/gemma-4-31b-it", true, true,
     Protocol::chat_completions, kChatCompletionsLimits},
    {Provider::local, "local", nullptr, nullptr, nullptr, &HeldKeys::local, "local_url", "", "local_model", "", false,
     true, Protocol::chat_completions, kChatCompletionsLimits},
}};

}  // namespace

std::span<const ProviderRow> provider_rows() { return kProviders; }

// Each Provider value must have a row: the search result is dereferenced directly, so a new
// enumerator needs its row at the same time.
const ProviderRow& provider_row(Provider provider) {
    return *std::find_if(kProviders.begin(), kProviders.end(),
                         [provider](const ProviderRow& row) { return row.provider == provider; });
}

const char* provider_id(Provider provider) { return provider_row(provider).id; }

// Compares the text exactly, case included; "Claude" gives nullopt.
std::optional<Provider> provider_from_id(std::string_view id) {
    for (const ProviderRow& row : kProviders)
        if (id == row.id) return row.provider;
    return std::nullopt;
}

std::vector<Provider> model_choice_providers() {
    std::vector<Provider> out;
    for (const ProviderRow& row : kProviders)
        if (row.offers_model_choice) out.push_back(row.provider);
    return out;
}

const char* model_setting_file(Provider provider) { return provider_row(provider).model_file; }

const char* default_model(Provider provider) { return provider_row(provider).default_model; }

// A row without a key slot, the local server's, takes `local_ready` instead. A slot counts as held
// once it has a value, even an empty string.
HeldKeys held_keys(AppState& state, bool local_ready) {
    HeldKeys keys;
    for (const ProviderRow& row : kProviders)
        keys.*row.held = row.key_slot ? (state.*row.key_slot).get().has_value() : local_ready;
    return keys;
}

// Testing `key_file` also guards `key_slot`, as the two are null together in the table. A provider
// with no stored key keeps whatever its slot already holds.
void load_provider_keys(AppState& state) {
    for (const ProviderRow& p : provider_rows())
        if (p.key_file)
            if (auto key = stored_key(p.key_file)) (state.*p.key_slot).set(std::move(key));
}

}  // namespace vistrel
