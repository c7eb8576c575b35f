#pragma once
// The records of an analysis: what the overlay page asks for and what it receives on its channel.
#include <optional>
#include <string>

#include <vector>

#include "records/decode.hpp"
#include "records/records.hpp"

namespace vistrel {

// The argument `request` of analyze_with_claude.
struct AnalyzeRequest {
    std::string base64_image;  // PNG, standard base64, no data-URL prefix; may be absent with `selection`
    std::string app_name;
    std::string window_title;
    std::optional<std::string> user_question;
    std::optional<std::string> language;
    // The earlier turns about the same picture, oldest first; empty for a first question. The
    // own-key providers then receive a multi-turn conversation ending with `user_question`.
    std::vector<ConversationTurn> conversation;
    // The circled area of the overlay's frozen picture (as capture_screen's crop); when present the
    // picture is taken from the screen at full density instead of from `base64_image`.
    std::optional<CropParams> selection;
    // The application's other names, as the window lookup gave them (WindowInfo's `app_names`);
    // the context resolver matches them too. Not sent to the hosted service.
    std::vector<std::string> app_names;
    static AnalyzeRequest decode(const Json& j);
};

// One message of the answer stream: {"type":"delta","text":..}, {"type":"done","full_text":..} or
// {"type":"error","message":..}; before the request goes out, {"type":"answering","provider":..,
// "model":..,"server":..}: who is asked (a provider id or "hosted"), the model named in the request
// ("" when the service chooses) and the origin the request goes to, for the page to name them.
struct StreamEvent {
    enum class Kind { delta, done, error, answering };
    Kind kind = Kind::delta;
    std::string text;  // the delta text, the full text, the error message or the answering provider
    std::string model;  // answering only
    std::string server;  // answering only

    static StreamEvent delta(std::string text) { return {Kind::delta, std::move(text)}; }
    static StreamEvent done(std::string full_text) { return {Kind::done, std::move(full_text)}; }
    static StreamEvent error(std::string message) { return {Kind::error, std::move(message)}; }
    static StreamEvent answering(std::string provider, std::string model, std::string server) {
        return {Kind::answering, std::move(provider), std::move(model), std::move(server)};
    }
    bool operator==(const StreamEvent&) const = default;
};

void to_json(Json& j, const StreamEvent& event);
// The hosted service's request body: the five members of a single question (hosted_request folds
// a conversation into "user_question").
void to_json(Json& j, const AnalyzeRequest& request);

}  // namespace vistrel
