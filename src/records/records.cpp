/*
 * Converts records from JSON and back. Each decode wraps the value in a FieldReader, which throws
 * at the first bad field, so a caller gets a whole record or none. The to_json overloads are what
 * the JSON library calls on assignment, also for the elements of a list, which is how nested turns
 * and documents get written.
 */
#include "records/records.hpp"

#include <cmath>
#include <limits>

namespace vistrel {
namespace {

std::uint32_t pixel_count(const FieldReader& r, const char* key) {
    double v = r.required<double>(key);
    // Written as `!(v >= 0)` so that NaN is refused too. 1920.0 passes; -1, 1.5 and 4294967296 do
    // not. The range must be checked before the cast, which is undefined outside it.
    if (!(v >= 0) || v > std::numeric_limits<std::uint32_t>::max() || std::floor(v) != v)
        throw DecodeError(std::string("field `") + key + "`: expected an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(v);
}

}  // namespace

CaptureResult CaptureResult::decode(const Json& j) {
    FieldReader r(j);
    // The values fill the members by position, so their order must follow the struct's
    // declaration. Braces evaluate from left to right, so the first bad member is the one
    // reported.
    return {r.required<std::string>("base64_image"), pixel_count(r, "width"), pixel_count(r, "height")};
}

WindowInfo WindowInfo::decode(const Json& j) {
    FieldReader r(j);
    return {r.required<std::string>("app_name"), r.required<std::string>("title"),
            r.list_or_empty<std::string>("app_names")};
}

CropParams CropParams::decode(const Json& j) {
    FieldReader r(j);
    // Six doubles in a row: the compiler would not notice two of them swapped. Negative and
    // fractional values are accepted here; crop_area rounds and clamps them.
    return {r.required<double>("x"),
            r.required<double>("y"),
            r.required<double>("width"),
            r.required<double>("height"),
            r.required<double>("screen_width"),
            r.required<double>("screen_height")};
}

ConversationTurn ConversationTurn::decode(const Json& j) {
    FieldReader r(j);
    // A missing or null question gives nothing, while "" stays an empty string.
    return {r.optional<std::string>("question"), r.required<std::string>("answer")};
}

HistoryEntry HistoryEntry::decode(const Json& j) {
    FieldReader r(j);
    return {r.required<std::string>("id"),
            r.required<std::string>("timestamp"),
            r.required<std::string>("app_name"),
            r.required<std::string>("window_title"),
            r.required<std::string>("result_text"),
            r.optional<std::string>("screenshot_base64"),
            r.list_or_empty<ConversationTurn>("follow_ups")};
}

DocumentEntry DocumentEntry::decode(const Json& j) {
    FieldReader r(j);
    return {r.required<std::string>("name"), r.required<std::string>("text")};
}

CustomPersona CustomPersona::decode(const Json& j) {
    FieldReader r(j);
    CustomPersona p;
    p.id = r.required<std::string>("id");
    p.app_name_match = r.required<std::string>("app_name_match");
    p.display_name = r.required<std::string>("display_name");
    p.persona_directive = r.required<std::string>("persona_directive");
    // The one member that may be missing or null, which gives an empty list.
    p.documents = r.list_or_empty<DocumentEntry>("documents");
    p.model = r.required<std::string>("model");
    p.created_at = r.required<std::string>("created_at");
    return p;
}

void to_json(Json& j, const CaptureResult& v) {
    j = Json::object();
    j["base64_image"] = v.base64_image;
    j["width"] = v.width;
    j["height"] = v.height;
}

void to_json(Json& j, const WindowInfo& v) {
    j = Json::object();
    j["app_name"] = v.app_name;
    j["title"] = v.title;
    if (!v.app_names.empty()) j["app_names"] = v.app_names;
}

void to_json(Json& j, const HistoryEntry& v) {
    j = Json::object();
    j["id"] = v.id;
    j["timestamp"] = v.timestamp;
    j["app_name"] = v.app_name;
    j["window_title"] = v.window_title;
    j["result_text"] = v.result_text;
    // The member is written even when there is no screenshot, as null, which decode reads back as
    // nothing.
    j["screenshot_base64"] = v.screenshot_base64 ? Json(*v.screenshot_base64) : Json(nullptr);
    if (!v.follow_ups.empty()) j["follow_ups"] = v.follow_ups;
}

void to_json(Json& j, const ConversationTurn& v) {
    j = Json::object();
    j["question"] = v.question ? Json(*v.question) : Json(nullptr);
    j["answer"] = v.answer;
}

void to_json(Json& j, const DocumentEntry& v) {
    j = Json::object();
    j["name"] = v.name;
    j["text"] = v.text;
}

void to_json(Json& j, const CustomPersona& v) {
    j = Json::object();
    j["id"] = v.id;
    j["app_name_match"] = v.app_name_match;
    j["display_name"] = v.display_name;
    j["persona_directive"] = v.persona_directive;
    // Unlike `follow_ups`, an empty list is written too, as [].
    j["documents"] = v.documents;
    j["model"] = v.model;
    j["created_at"] = v.created_at;
}

// Goes one way only: AccountStatus has no decode.
void to_json(Json& j, const AccountStatus& v) {
    j = Json::object();
    j["signed_in"] = v.signed_in;
    j["email"] = v.email ? Json(*v.email) : Json(nullptr);
}

}  // namespace vistrel
