#pragma once
// The records exchanged between pages and core. JSON members are snake case and written in the
// order declared here; unknown members are ignored on reading and not written back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/decode.hpp"

namespace vistrel {

// A PNG picture in standard base64 and its size in device pixels.
struct CaptureResult {
    std::string base64_image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    static CaptureResult decode(const Json& j);
    bool operator==(const CaptureResult&) const = default;
};

struct WindowInfo {
    std::string app_name;
    std::string title;
    // The application's other names (window class, app id, desktop-file id, program), which the
    // analysis matches too; "app_names" in JSON, written only when there are some.
    std::vector<std::string> app_names;
    static WindowInfo decode(const Json& j);
    bool operator==(const WindowInfo&) const = default;
};

// A selection on the overlay page, in page pixels, with the page's viewport size.
struct CropParams {
    double x = 0, y = 0, width = 0, height = 0, screen_width = 0, screen_height = 0;
    static CropParams decode(const Json& j);
};

// One exchange of a conversation about a selection: the question (nothing = the default
// instruction) and the model's answer.
struct ConversationTurn {
    std::optional<std::string> question;
    std::string answer;
    static ConversationTurn decode(const Json& j);
    bool operator==(const ConversationTurn&) const = default;
};

struct HistoryEntry {
    std::string id;
    std::string timestamp;
    std::string app_name;
    std::string window_title;
    std::string result_text;
    std::optional<std::string> screenshot_base64;
    // The turns after the first answer, oldest first. Written only when there are some, so an
    // entry without them keeps the format that older versions read (and they ignore the member).
    std::vector<ConversationTurn> follow_ups;
    static HistoryEntry decode(const Json& j);
    bool operator==(const HistoryEntry&) const = default;
};

struct DocumentEntry {
    std::string name;
    std::string text;
    static DocumentEntry decode(const Json& j);
    bool operator==(const DocumentEntry&) const = default;
};

struct CustomPersona {
    std::string id;
    std::string app_name_match;
    std::string display_name;
    std::string persona_directive;
    std::vector<DocumentEntry> documents;
    std::string model;
    std::string created_at;
    static CustomPersona decode(const Json& j);
    bool operator==(const CustomPersona&) const = default;
};

struct AccountStatus {
    bool signed_in = false;
    std::optional<std::string> email;
};

void to_json(Json& j, const CaptureResult& v);
void to_json(Json& j, const WindowInfo& v);
void to_json(Json& j, const ConversationTurn& v);
void to_json(Json& j, const HistoryEntry& v);
void to_json(Json& j, const DocumentEntry& v);
void to_json(Json& j, const CustomPersona& v);
void to_json(Json& j, const AccountStatus& v);

}  // namespace vistrel
