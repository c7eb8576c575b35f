#pragma once
// The back ends an analysis can go to with the user's own keys, in one table: whatever differs
// between them is a field of their row, so a new provider is one more row (and its texts in the
// pages). The hosted service, reached by signing in rather than with a key, is not one of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"

namespace vistrel {

// "local" is any server on the user's machine or network that speaks the OpenAI chat-completions
// protocol (Ollama, llama.cpp's server, LM Studio, vLLM).
enum class Provider { claude, openai, aiand, gemini, local };

// What the request looks like and how its answer is read.
enum class Protocol {
    anthropic_messages,  // POST /v1/messages; the answer streams as server-sent events
    chat_completions,  // POST /v1/chat/completions; the answer streams as server-sent events
    gemini,  // POST /v1beta/models/<model>:generateContent; the answer comes whole
};

// What one back end takes of a picture. A zero limit does not apply.
struct ImageLimits {
    std::uint32_t max_long_edge = 0;
    std::uint32_t max_short_edge = 0;
    std::uint64_t max_pixels = 0;
    std::size_t max_base64_bytes = 0;  // the base64 text of the one picture
    bool png_only = false;
};

// Which providers can answer now: a key is held, or the local server's address and model are set.
struct HeldKeys {
    bool claude = false, openai = false, gemini = false, aiand = false;
    bool local = false;
};

struct ProviderRow {
    Provider provider;
    const char* id;  // the name personas and pages use: "claude", "openai", ...
    // The user's key: its file in the data directory (also the suffix of its set_, get_ and
    // delete_ commands), its AppState slot and the error text of a failed save. Null for the local
    // server, whose key is optional and belongs to its address (analysis/local_server.hpp).
    const char* key_file;
    Slot<std::optional<std::string>> AppState::*key_slot;
    const char* key_save_error;
    bool HeldKeys::*held;
    const char* url_file;  // the setting file that replaces the public endpoint
    const char* public_url;  // "" for the local server, which has none
    const char* model_file;  // the setting file of the model choice
    const char* default_model;  // "" for the local server
    bool offers_model_choice;  // listed and set by the main page's model settings
    bool logs_model;  // the request's log names the model (servers whose models vary)
    Protocol protocol;
    ImageLimits image_limits;
};

// Every provider, in the order their keys are tried when the persona's preferred one is not held.
std::span<const ProviderRow> provider_rows();
const ProviderRow& provider_row(Provider provider);

// "claude", "openai", "aiand", "gemini", "local".
const char* provider_id(Provider provider);
std::optional<Provider> provider_from_id(std::string_view id);

// The providers whose model the user may choose in the main page's settings, in table order.
std::vector<Provider> model_choice_providers();

// The file that holds the provider's model choice: anthropic_model, openai_model, gemini_model,
// aiand_model, local_model.
const char* model_setting_file(Provider provider);
// The model built in for the provider ("" for the local server).
const char* default_model(Provider provider);

// Which providers could answer: the key slots of `state`, and `local_ready` for the local server.
HeldKeys held_keys(AppState& state, bool local_ready);

// Fills the providers' key slots from their key files (start-up).
void load_provider_keys(AppState& state);

}  // namespace vistrel
