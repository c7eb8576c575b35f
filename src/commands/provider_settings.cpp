// The user's choice of model for each provider, and the local model server: plain setting files
// in the data directory (the local server's key owner-only, like the provider keys).
#include "analysis/local_server.hpp"
#include "analysis/provider_requests.hpp"
#include "commands/command_groups.hpp"
#include "stores/settings.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// Writes a trimmed setting; an empty value removes the file, which restores the default.
void store_setting(const char* file, const std::string& value, const char* failure,
                   FileAccess access = FileAccess::owner_only) {
    // Callers trim first, so a text of spaces arrives here as "" and clears the setting as well.
    if (value.empty()) {
        remove_setting(file);
        return;
    }
    throw_if_failed(write_setting(file, value, access), failure);
}

// Searches only the providers that offer a choice of model, so the id of any other provider is
// refused like an unknown one. The throw comes before store_setting is entered, so nothing is
// written for a bad id.
Provider model_choice_provider(const std::string& id) {
    for (Provider p : model_choice_providers())
        if (id == provider_id(p)) return p;
    throw CommandError("Unknown provider: " + id);
}

// An origin such as http://127.0.0.1:11434: trimmed, without trailing slashes or a final "/v1"
// (which the requests add themselves).
std::string local_server_address(const std::string& text) {
    const std::string url = chat_server_origin(text);
    const std::string lower = to_lower_ascii(url);
    if (!url.empty() && lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        throw CommandError("Invalid server address: it must begin with http:// or https://");
    // An empty address is let through on purpose: for set_local_settings it clears the saved one,
    // for list_local_models it means "use the saved one".
    if (!url.empty())
        if (const Outcome<void> usable = check_local_server_address(url); !usable) throw CommandError(usable.error);
    return url;
}

Json model_settings() {
    Json out = Json::object();
    for (Provider p : model_choice_providers()) {
        auto stored = read_setting(model_setting_file(p));
        // The model is null when none is stored, so the page can tell a choice from the default,
        // which is sent along in either case.
        out[provider_id(p)] = Json{{"model", stored ? Json(*stored) : Json(nullptr)}, {"default", default_model(p)}};
    }
    return out;
}

// The ids of the models the server offers ("data"[]."id", in its order).
std::vector<std::string> model_ids(const std::string& body) {
    Json doc = Json::parse(body, nullptr, false);
    // Each test relies on the one before it, so their order matters: looking up "data" is only
    // valid on an object.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("data") || !doc["data"].is_array())
        throw CommandError("Unexpected answer from the model server: not a list of models");
    std::vector<std::string> ids;
    // Entries without a text id are skipped rather than failing the list:
    // {"data":[{"id":"a"},{"id":7}]} gives only "a". An empty array gives an empty list, not an
    // error.
    for (const auto& model : doc["data"])
        if (model.is_object() && model.contains("id") && model["id"].is_string()) ids.push_back(model["id"]);
    return ids;
}

std::vector<std::string> list_local_models(const std::string& url_argument,
                                           const std::optional<std::string>& key_argument) {
    std::string url = local_server_address(url_argument);
    if (url.empty()) url = provider_base_url(Provider::local);
    if (url.empty()) throw CommandError("No server address: enter the address of the model server first");
    // A key of white space only is trimmed to "" and counts as not given. The address must be
    // settled before this point, because the stored key is looked up by it.
    std::optional<std::string> key = key_argument ? std::optional(trim(*key_argument)) : std::nullopt;
    // The stored key goes only to the origin it was saved for, never to an address just typed.
    if (!key || key->empty()) key = local_key_for(url);

    HttpClientOptions options;
    options.user_agent = "Vistrel/1.0.0";
    options.stall_timeout = std::chrono::seconds(30);
    auto client = HttpClient::create(std::move(options));
    if (!client) throw CommandError("failed to build http client: " + client.error);
    const HttpRequest request = local_models_request(url, key);
    std::string body;
    const HttpOutcome outcome = client.value->fetch(request, body);
    const int status = outcome.status;
    // The three checks go from no answer, to an answer with an error status, to an answer that
    // broke off. A status outside 200 to 299 is reported before a broken stream, since the
    // server's own message says more; the last check keeps a partial body away from model_ids.
    if (outcome.kind == HttpOutcome::Kind::send_failed) throw CommandError("Request failed: " + outcome.error);
    // A server may repeat the key in its error text, so the request's secrets are scrubbed from
    // it. The body can hold any bytes, hence the lossy decoding to UTF-8 first.
    if (status < 200 || status > 299)
        throw CommandError("API error (" + status_line(status) +
                           "): " + scrub_secrets(Utf8StreamDecoder::lossy(body), request.secrets));
    if (!outcome.ok()) throw CommandError("Stream error: " + outcome.error);
    return model_ids(body);
}

}  // namespace

std::vector<CommandSpec> provider_setting_commands() {
    return {
        define_command<>("get_model_settings", Mode::task, {}, [](CallContext&) { return model_settings(); }),
        define_command<std::string, std::string>("set_model_setting", Mode::task, {"provider", "model"},
                                                 [](CallContext&, std::string provider, std::string model) {
                                                     store_setting(model_setting_file(model_choice_provider(provider)),
                                                                   trim(model), "Failed to save model: ");
                                                 }),
        define_command<>("get_local_settings", Mode::task, {},
                         [](CallContext&) {
                             // The page learns only whether a key is stored, not the key itself.
                             const LocalSetup local = read_local_setup();
                             return Json{{"url", local.url},
                                         {"model", local.model},
                                         {"has_key", local.key.has_value()},
                                         {"only", local.only}};
                         }),
        define_command<std::string, std::string, bool>(
            "set_local_settings", Mode::task, {"url", "model", "only"},
            [](CallContext&, std::string url, std::string model, bool only) {
                // Checked before anything is changed: an invalid address throws here and leaves
                // the saved settings as they were.
                const std::string address = local_server_address(url);
                // Called while the previous address is still the stored one; after the next line
                // it could no longer be read from the settings.
                follow_local_server_address(address);
                store_setting("local_url", address, "Failed to save local server: ");
                store_setting("local_model", trim(model), "Failed to save local model: ");
                // False is passed as "", which removes the file, so the setting exists only while
                // the option is on.
                store_setting("local_only", only ? "1" : "", "Failed to save local server: ");
            }),
        // The key is saved for the server address saved now, and goes to no other.
        define_command<std::string>("set_local_key", Mode::task, {"key"},
                                    [](CallContext&, std::string key) {
                                        const std::string trimmed = trim(key);
                                        // Saving an empty key is the same as deleting it.
                                        if (trimmed.empty()) return remove_local_key();
                                        // The key is tied to the address in force at this moment,
                                        // so a page that changes both must call set_local_settings
                                        // first, or the key is saved for the old server.
                                        const auto saved = save_local_key(trimmed, provider_base_url(Provider::local));
                                        if (!saved) throw CommandError("Failed to save local key: " + saved.error);
                                    }),
        define_command<>("delete_local_key", Mode::task, {}, [](CallContext&) { remove_local_key(); }),
        define_command<std::string, std::optional<std::string>>(
            "list_local_models", Mode::task, {"url", "key"},
            [](CallContext&, std::string url, std::optional<std::string> key) {
                // Waits for the server's answer, which is why the command is given the long lane.
                return Json(list_local_models(url, key));
            },
            TaskLane::long_running),
    };
}

}  // namespace vistrel
