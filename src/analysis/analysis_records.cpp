/*
 * Converts the analysis records: decode reads the page's request, and the two to_json functions
 * write the events for the page and the hosted service's request body. The request conversions are
 * not inverses, since the selection, the other app names and the conversation are read but not
 * written.
 */
#include "analysis/analysis_records.hpp"

namespace vistrel {

AnalyzeRequest AnalyzeRequest::decode(const Json& j) {
    FieldReader r(j);
    AnalyzeRequest out;
    // Read first because it decides whether base64_image is required: with a selection, a missing
    // picture becomes an empty string.
    out.selection = r.optional<CropParams>("selection");
    out.base64_image =
        out.selection ? r.optional<std::string>("base64_image").value_or("") : r.required<std::string>("base64_image");
    out.app_name = r.required<std::string>("app_name");
    out.window_title = r.required<std::string>("window_title");
    out.app_names = r.list_or_empty<std::string>("app_names");
    out.user_question = r.optional<std::string>("user_question");
    out.language = r.optional<std::string>("language");
    out.conversation = r.list_or_empty<ConversationTurn>("conversation");
    return out;
}

void to_json(Json& j, const StreamEvent& event) {
    j = Json::object();
    // The same text field is written under a different key for each kind.
    switch (event.kind) {
        case StreamEvent::Kind::delta:
            j["type"] = "delta";
            j["text"] = event.text;
            break;
        case StreamEvent::Kind::done:
            j["type"] = "done";
            j["full_text"] = event.text;
            break;
        case StreamEvent::Kind::error:
            j["type"] = "error";
            j["message"] = event.text;
            break;
        case StreamEvent::Kind::answering:
            j["type"] = "answering";
            j["provider"] = event.text;
            j["model"] = event.model;
            j["server"] = event.server;
            break;
    }
}

void to_json(Json& j, const AnalyzeRequest& request) {
    j = Json::object();
    j["base64_image"] = request.base64_image;
    j["app_name"] = request.app_name;
    j["window_title"] = request.window_title;
    // An absent question or language is written as null rather than left out, so the body keeps
    // its five members.
    j["user_question"] = request.user_question ? Json(*request.user_question) : Json(nullptr);
    j["language"] = request.language ? Json(*request.language) : Json(nullptr);
}

}  // namespace vistrel
