/*
 * Carries one request from the page to a back end and reports the answer as events on the page's
 * channel. analyze picks the route: hosted when a refresh token is held and the setup is not
 * local-only, otherwise the user's own providers, after the privacy check, the prompts and the
 * provider choice. In each exchange the status callback must run before the body callback, because
 * the status decides whether a chunk is answer or error text. The outcome is judged only after
 * send returns. Failures detected here throw CommandError, and those that go through
 * fail_with_event put an error event on the channel first.
 */
#include "analysis/analysis.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "analysis/app_context.hpp"
#include "analysis/local_server.hpp"
#include "analysis/prompts.hpp"
#include "analysis/provider_image.hpp"
#include "analysis/provider_requests.hpp"
#include "analysis/stream_decoding.hpp"
#include "auth/session.hpp"
#include "util/command_error.hpp"
#include "util/log.hpp"

namespace vistrel {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut off rather than rounded: 1.9 ms gives 1. The clock is steady, so a
// change of the system time does not disturb the figure.
std::int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The callers start their status at 0, so an exchange that never reported a status counts as
// failed.
bool success(int status) { return status >= 200 && status <= 299; }

// Sends on the page's channel; a send that fails is ignored.
void send_event(Channel& channel, const StreamEvent& event) {
    // Swallowing the exception lets fail_with_event still reach its throw, and keeps a channel
    // error from unwinding through the HTTP client when a decoder sends from inside a body
    // callback.
    try {
        channel.send(Json(event));
    } catch (...) {}
}

// Sends the event before throwing, so the page hears of the failure on its channel as well as
// through the exception. Since it never returns, callers may read the value they have just tested
// on the next line.
[[noreturn]] void fail_with_event(Channel& channel, const std::string& message) {
    send_event(channel, StreamEvent::error(message));
    throw CommandError(message);
}

// Body text of a failed answer: lossy UTF-8, with the request's secrets taken out.
// A whole answer is a few kilobytes: these bound what a broken or hostile server can make the
// analysis keep.
constexpr std::size_t kMaxGeminiBodyBytes = 8u << 20;
constexpr std::size_t kMaxErrorBodyBytes = 64u << 10;  // shown to the user, so its start is enough

// Appends `chunk` to `body` up to `limit` bytes in all; false when some of it did not fit.
bool append_within(std::string& body, std::string_view chunk, std::size_t limit) {
    // The min keeps the unsigned subtraction from wrapping when the body is already at or past the
    // limit. With a limit of 65536, a body of 65000 and a chunk of 1000, the room is 536: 536
    // bytes are added and the result is false. A chunk of exactly 536 still gives true.
    const std::size_t room = limit - std::min(limit, body.size());
    body.append(chunk.substr(0, room));
    return chunk.size() <= room;
}

// The size cap can cut a body in the middle of a multi-byte character, so the decoding has to
// accept broken UTF-8.
std::string readable_body(const std::string& bytes, const HttpRequest& request) {
    return scrub_secrets(Utf8StreamDecoder::lossy(bytes), request.secrets);
}

// The prompt texts: the system prompt and the first user message (with the first question
// of a conversation); then each earlier answer with the question that followed it, the last
// being the request's own question.
PromptTexts build_prompts(const std::string& persona_directive, const AnalyzeRequest& request) {
    const auto& turns = request.conversation;
    PromptTexts prompts{system_prompt(persona_directive, request.language),
                        user_message(request.app_name, request.window_title,
                                     turns.empty() ? request.user_question : turns.front().question),
                        {}};
    // Pairs each answer with the question after it. For turns (q1, a1), (q2, a2) and the request's
    // question q3, the first message holds q1 and the follow-ups are (a1, q2) and (a2, q3).
    // Without turns the loop adds nothing.
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto& next = i + 1 < turns.size() ? turns[i + 1].question : request.user_question;
        prompts.follow_ups.push_back({turns[i].answer, std::string(question_text(next))});
    }
    return prompts;
}

constexpr const char* kNoSelectionSource = "Failed to capture area: the screen cannot be read here";

// The picture for a back end with `limits`: the selection's pixels when the request names one,
// else the request's own PNG.
ProviderImage prepared_image(const AnalyzeRequest& request, const ImageLimits& limits, Channel& channel,
                             const AnalysisOptions& options) {
    Outcome<ProviderImage> image;
    if (request.selection) {
        auto pixels = options.selection_pixels ? options.selection_pixels(*request.selection)
                                               : Outcome<PixelArea>::fail(kNoSelectionSource);
        // This text is passed on unchanged because selection errors already carry their "Failed to
        // capture area" opening; encoding errors below get their prefix here.
        if (!pixels) fail_with_event(channel, pixels.error);
        image = prepare_image(pixels.value->view(), limits);
    } else {
        image = prepare_base64_png(request.base64_image, limits);
    }
    if (!image) fail_with_event(channel, "Failed to encode image: " + image.error);
    return std::move(*image.value);
}

// Answers without any network request, but with the same delta and done events as a real answer,
// so the page needs no separate handling. The whole text goes out in one delta.
void answer_with_debug_text(const PromptTexts& prompts, Channel& channel) {
    log_line("[API] debug mode \u2014 skipping API call, returning prompts");
    std::string text = debug_text(prompts.system_prompt, prompts.user_message);
    for (const FollowUp& turn : prompts.follow_ups) text += debug_follow_up(turn.answer, turn.question);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    send_event(channel, StreamEvent::delta(text));
    send_event(channel, StreamEvent::done(text));
}

// Runs one streamed exchange. Answer chunks go to the decoder, which sends events while send is
// still running; chunks of a failed status are collected for the error message instead.
void run_streaming_provider(Provider provider, HttpClient& client, const HttpRequest& http, Channel& channel,
                            Clock::time_point clock) {
    const std::string id = provider_id(provider);
    int status = 0;
    std::string error_body;
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { send_event(channel, e); });

    HttpOutcome outcome = client.send(
        http,
        [&](int s) {
            // Must be set before the first chunk: with the status still 0, the body callback would
            // file a good answer as error text.
            status = s;
            log_line("[API] response status: " + status_line(s) + " (" + std::to_string(elapsed_ms(clock)) +
                     "ms to first byte)");
        },
        [&](std::string_view chunk) {
            if (success(status)) return decoder.feed(chunk) ? BodyAction::more : BodyAction::stop;
            return append_within(error_body, chunk, kMaxErrorBodyBytes) ? BodyAction::more : BodyAction::stop;
        });

    // Tested first, since without an exchange there is no status or body to judge. The text
    // travels in the exception alone, with no error event.
    if (outcome.kind == HttpOutcome::Kind::send_failed) {
        log_line("[API] " + id + " request failed: " + outcome.error);
        throw CommandError("Request failed: " + outcome.error);
    }
    if (!success(status)) {
        if (!outcome.ok()) error_body.clear();  // a body that broke off counts as unreadable
        const std::string body = readable_body(error_body, http);
        log_line("[API] error body: " + body);
        fail_with_event(channel, "API error (" + status_line(status) + "): " + body);
    }
    // Looked at before the transport outcome, so the provider's own message is the one reported
    // when the connection broke as well. It may repeat parts of the request, hence the scrubbing
    // before it is logged or sent.
    if (decoder.error()) {  // the provider failed after its success status
        const std::string message = scrub_secrets(*decoder.error(), http.secrets);
        log_line("[API] stream error: " + message);
        fail_with_event(channel, message);
    }
    // Deltas sent before the break stay with the page; the exception tells it that the answer is
    // incomplete.
    if (!outcome.ok()) {
        log_line("[API] stream chunk error: " + outcome.error);
        throw CommandError("Stream error: " + outcome.error);
    }
    // Reached only when status, decoder and transport show no error, so a broken stream is never
    // finished as if it were whole.
    decoder.finish(elapsed_ms(clock));
}

// Unlike the streaming run, this collects the whole body, parses it once and then sends the text
// as a single delta followed by done.
void run_gemini(HttpClient& client, const HttpRequest& http, Channel& channel, Clock::time_point clock) {
    int status = 0;
    std::string body;
    bool too_large = false;
    HttpOutcome outcome = client.send(
        http,
        [&](int s) {
            status = s;
            log_line("[API] gemini status: " + status_line(s) + " (" + std::to_string(elapsed_ms(clock)) + "ms)");
        },
        [&](std::string_view chunk) {
            if (append_within(body, chunk, success(status) ? kMaxGeminiBodyBytes : kMaxErrorBodyBytes))
                return BodyAction::more;
            // Only a good answer counts as too large: cut JSON cannot be parsed, while a cut error
            // body is still worth showing.
            too_large = success(status);
            return BodyAction::stop;
        });

    if (outcome.kind == HttpOutcome::Kind::send_failed) {
        log_line("[API] gemini request failed: " + outcome.error);
        throw CommandError("Request failed: " + outcome.error);
    }
    if (!success(status)) {
        if (!outcome.ok()) body.clear();
        const std::string text = readable_body(body, http);
        log_line("[API] gemini error: " + text);
        fail_with_event(channel, "Gemini API error (" + status_line(status) + "): " + text);
    }
    if (!outcome.ok()) throw CommandError("Failed to parse Gemini response: " + outcome.error);
    // Has to come before the parsing, because the body then holds just the first 8 MB (8 << 20
    // bytes) and would fail with a misleading syntax error.
    if (too_large) throw CommandError("Failed to parse Gemini response: the response is larger than 8 MB");
    auto parsed = gemini_answer(body);
    if (!parsed) throw CommandError("Failed to parse Gemini response: " + scrub_secrets(parsed.error, http.secrets));
    const GeminiAnswer& answer = *parsed.value;
    // A refusal arrives with a success status and parses well, so it can only be recognised here,
    // after both checks.
    if (answer.blocked) {
        const std::string message = scrub_secrets(*answer.blocked, http.secrets);
        log_line("[API] gemini refused: " + message);
        fail_with_event(channel, message);
    }
    log_line("[API] gemini complete: " + std::to_string(answer.text.size()) + " chars, total " +
             std::to_string(elapsed_ms(clock)) + "ms");
    send_event(channel, StreamEvent::delta(answer.text));
    send_event(channel, StreamEvent::done(answer.text));
}

// Gets the token, the client and the picture ready before announcing "answering", so a failure in
// one of them is not preceded by that event.
void run_hosted(AppState& state, const AnalyzeRequest& request, Channel& channel, const AnalysisOptions& options) {
    std::string id_token;
    try {
        id_token = valid_id_token(state);
    } catch (const CommandError& e) {
        fail_with_event(channel, e.what());
    }
    const std::string base = backend_url();
    log_line("[API] hosted analysis: POST " + base + "/v1/analyze");

    auto client = options.make_client(HttpClientOptions{});
    if (!client) fail_with_event(channel, "Request failed: " + client.error);
    const ProviderImage image = prepared_image(request, hosted_image_limits(), channel, options);
    const HttpRequest http = hosted_request(base, request, image, id_token);
    send_event(channel, StreamEvent::answering("hosted", "", url_origin(base).value_or("")));

    int status = 0;
    std::string error_body;
    HostedStreamDecoder decoder([&](const StreamEvent& e) { send_event(channel, e); });
    HttpOutcome outcome = client.value->send(
        http, [&](int s) { status = s; },
        [&](std::string_view chunk) {
            if (!success(status))
                return append_within(error_body, chunk, kMaxErrorBodyBytes) ? BodyAction::more : BodyAction::stop;
            return decoder.feed(chunk) ? BodyAction::more : BodyAction::stop;
        });

    if (outcome.kind == HttpOutcome::Kind::send_failed) fail_with_event(channel, "Request failed: " + outcome.error);
    if (!success(status)) {
        if (!outcome.ok()) error_body.clear();
        // The page gets a fixed code in place of the server's text, so it can tell a missing
        // sign-in from other API errors.
        if (status == 401) fail_with_event(channel, "NOT_SIGNED_IN");
        fail_with_event(channel, "API error (" + status_line(status) + "): " + readable_body(error_body, http));
    }
    if (decoder.error()) throw CommandError(*decoder.error());
    // Must precede the outcome test: otherwise a transport error after "done" would turn a
    // finished answer into a failure.
    if (decoder.closed()) return;  // a "done" ended the answer; what followed was not read
    if (!outcome.ok()) throw CommandError("Stream error: " + outcome.error);
    decoder.finish();
}

}  // namespace

std::optional<std::string> choose_provider(const std::string& preferred, const HeldKeys& keys) {
    const auto rows = provider_rows();
    // row.held is a pointer to a member of HeldKeys, so each table row names the flag that tells
    // whether its key is held.
    auto held = [&](const ProviderRow& row) { return keys.*row.held; };
    // An unknown preferred id matches no row and is treated like a provider whose key is not held.
    auto preferred_row = std::find_if(rows.begin(), rows.end(),
                                      [&](const ProviderRow& row) { return preferred == row.id && held(row); });
    if (preferred_row != rows.end()) return preferred_row->id;
    auto first_held = std::find_if(rows.begin(), rows.end(), held);
    if (first_held != rows.end()) return first_held->id;
    return std::nullopt;
}

// The order of the steps matters: the hosted route returns before the local rules, personas and
// debug mode are consulted, and on the own-key route the privacy check comes before prompts are
// built or a picture is prepared.
void analyze(AppState& state, const AnalyzeRequest& request, Channel& channel, const AnalysisOptions& options) {
    log_line("[API] analyze_with_claude: app=" + log_quoted(request.app_name) +
             " title=" + log_quoted(request.window_title));

    const LocalSetup local = read_local_setup();
    // "Only the local model" keeps every picture on the user's own server, the hosted service too.
    if (!local.only && state.refresh_token.get()) {
        run_hosted(state, request, channel, options);
        return;
    }

    auto context = resolve(request.app_name, request.window_title, request.app_names);
    if (!context) {
        log_line("[API] blocked: app matched privacy blacklist");
        fail_with_event(channel, "PRIVACY_BLOCKED");
    }
    log_line("[API] category resolved, persona ready, preferred_model=" + context->preferred_model);

    const PromptTexts prompts = build_prompts(context->persona_directive, request);
    // Placed before the provider choice, so debug mode works without any key.
    if (state.debug_mode.get()) {
        answer_with_debug_text(prompts, channel);
        return;
    }

    std::optional<std::string> chosen;
    if (local.only) {
        if (!local.ready()) fail_with_event(channel, kLocalNotSetUpMessage);
        chosen = "local";
    } else {
        // A local server that is ready counts as a held key, so it can be chosen even when the
        // setup is not local-only.
        chosen = choose_provider(context->preferred_model, held_keys(state, local.ready()));
    }
    if (!chosen) fail_with_event(channel, kNoKeyMessage);

    // Dereferenced without a test: every id in the provider table, and "local", must be known to
    // provider_from_id.
    const Provider provider = *provider_from_id(*chosen);
    const ProviderRow& row = provider_row(provider);
    // An address written by hand is held to the same rules as one saved from the main window.
    if (provider == Provider::local)
        if (const Outcome<void> usable = check_local_server_address(local.url); !usable)
            fail_with_event(channel, usable.error);
    // key_slot points to the AppState member that holds the provider's key; a row without one
    // takes the key of the local setup. A missing key becomes an empty string.
    const std::string key = (row.key_slot ? (state.*row.key_slot).get() : local.key).value_or("");
    const ProviderImage image = prepared_image(request, image_limits(provider), channel, options);
    // Four base64 characters hold three bytes, so times 3, divided by 4 and by 1024 is times 3
    // shifted right by 12: 400000 characters give 292 KB.
    log_line("[API] provider=" + *chosen + " (preferred=" + context->preferred_model + ") image\u2248" +
             std::to_string((image.base64.size() * 3) >> 12) + "KB");

    // Started after the picture is prepared, so the logged times cover building the client and the
    // exchange but not the encoding.
    const auto clock = Clock::now();
    HttpClientOptions client_options;
    client_options.user_agent = kUserAgent;
    auto client = options.make_client(std::move(client_options));
    if (!client) throw CommandError("failed to build http client: " + client.error);

    const std::string model = provider_model(provider);
    const std::string base_url = provider_base_url(provider);
    const HttpRequest http = provider_request(provider, base_url, model, prompts, image, key);
    send_event(channel, StreamEvent::answering(*chosen, model, url_origin(base_url).value_or("")));
    if (row.protocol == Protocol::gemini) {
        run_gemini(*client.value, http, channel, clock);
        return;
    }
    if (row.logs_model) log_line("[API] " + *chosen + " model=" + model);
    run_streaming_provider(provider, *client.value, http, channel, clock);
}

}  // namespace vistrel
