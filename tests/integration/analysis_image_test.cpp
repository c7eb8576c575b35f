// The picture an analysis sends: taken from the selection or the request's PNG, prepared for the
// back end chosen, against loopback servers playing each back end.
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "analysis/image_codecs.hpp"
#include "analysis/provider_image.hpp"
#include "auth/session.hpp"
#include "bridge/command.hpp"
#include "support/analysis_fixture.hpp"
#include "support/test_pictures.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kAnthropicStream =
    sse({R"({"type":"content_block_delta","delta":{"text":"Seen."}})", R"({"type":"message_stop"})"});
const std::string kChatStream = sse({R"({"choices":[{"delta":{"content":"Seen."}}]})", "[DONE]"});
const std::string kHostedStream = sse({R"({"type":"delta","text":"Seen."})", R"({"type":"done"})"});
const std::string kGeminiAnswer = R"({"candidates":[{"content":{"parts":[{"text":"Seen."}]}}]})";

ScriptedReply answer_for(const RecordedRequest& r) {
    ScriptedReply reply;
    if (r.path.find(":generateContent") != std::string::npos) {
        reply.content_type = "application/json";
        reply.chunks = {kGeminiAnswer};
    } else if (r.path == "/v1/analyze") {
        reply.chunks = {kHostedStream};
    } else if (r.path == "/v1/messages") {
        reply.chunks = {kAnthropicStream};
    } else {
        reply.chunks = {kChatStream};
    }
    return reply;
}

// The picture as found in a request body: its media type and its base64 text.
struct SentPicture {
    std::string media_type;
    std::string base64;
};

SentPicture sent_picture(const std::string& path, const Json& body) {
    if (path == "/v1/analyze") return {kPngMediaType, body["base64_image"]};
    if (path == "/v1/messages") {
        const Json& source = body["messages"][0]["content"][0]["source"];
        return {source["media_type"], source["data"]};
    }
    if (path.find(":generateContent") != std::string::npos) {
        const Json& inline_data = body["contents"][0]["parts"][0]["inline_data"];
        return {inline_data["mime_type"], inline_data["data"]};
    }
    const std::string url = body["messages"][1]["content"][0]["image_url"]["url"];
    const auto comma = url.find(";base64,");
    return {url.substr(5, comma - 5), url.substr(comma + 8)};
}

PixelSize sent_size(const SentPicture& picture) {
    const std::string bytes = base64_decoded(picture.base64);
    if (picture.media_type == kPngMediaType) {
        auto pixels = decode_png(bytes);
        return pixels ? PixelSize{pixels->width, pixels->height} : PixelSize{};
    }
    auto jpeg = jpeg_info(bytes);
    return jpeg ? PixelSize{std::uint32_t(jpeg->width), std::uint32_t(jpeg->height)} : PixelSize{};
}

std::string logged_kb(const std::string& base64) { return std::to_string((base64.size() * 3) >> 12) + "KB"; }

}  // namespace

class AnalysisImage : public ::testing::Test, public AnalysisHarness {
protected:
    LoopbackServer server{answer_for};
    std::vector<CropParams> crops_asked;

    // Sets up one back end on the loopback server, with no other key held.
    void use(const std::string& back_end) {
        if (back_end == "hosted") {
            setting("backend_url", server.base_url());
            h.state.refresh_token.set("refresh");
            h.state.id_token.set(IdToken{"id-token", unix_now() + 600});
        } else if (back_end == "local") {
            setting("local_url", server.base_url());
            setting("local_model", "llava:13b");
        } else {
            const Provider provider = *provider_from_id(back_end);
            const char* url_file[] = {"anthropic_url", "openai_url", "aiand_url", "gemini_url"};
            setting(url_file[int(provider)], server.base_url());
            Slot<std::optional<std::string>> AppState::*slot = provider == Provider::claude ? &AppState::api_key
                : provider == Provider::openai                                              ? &AppState::openai_key
                : provider == Provider::aiand                                               ? &AppState::aiand_key
                                                                                            : &AppState::gemini_key;
            (h.state.*slot).set("key-" + back_end);
        }
    }

    AnalysisOptions selecting(Outcome<RgbaImage> pixels) {
        AnalysisOptions options;
        options.selection_pixels = [this, pixels](const CropParams& crop) {
            crops_asked.push_back(crop);
            if (!pixels) return Outcome<PixelArea>::fail(pixels.error);
            return Outcome<PixelArea>::ok(PixelArea(*pixels.value));
        };
        return options;
    }

    // analyze() itself, as the command layer calls it with its own options.
    AnalysisRun run_direct(const AnalyzeRequest& request, const AnalysisOptions& options) {
        CollectingChannel channel;
        AnalysisRun run;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        try {
            analyze(h.state, request, channel, options);
            run.outcome.ok = true;
        } catch (const CommandError& e) {
            run.outcome.error = e.what();
        }
        run.out = ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        keep_events(channel.messages(), run);
        return run;
    }
};

namespace {

AnalyzeRequest selection_request() {
    AnalyzeRequest request;
    request.app_name = "Preview";
    request.window_title = "Holiday";
    request.selection = CropParams{12, 34.5, 600, 400, 1920, 1080};
    return request;
}

}  // namespace

TEST_F(AnalysisImage, TheSelectionIsShrunkAndEncodedForEachBackEnd) {
    struct Case {
        std::string back_end;
        const char* media_type;
        PixelSize size;
    };
    const Case cases[] = {
        {"claude", kJpegMediaType, {1312, 875}}, {"openai", kJpegMediaType, {1152, 768}},
        {"aiand", kJpegMediaType, {1152, 768}},  {"gemini", kJpegMediaType, {3000, 2000}},
        {"local", kJpegMediaType, {1152, 768}},  {"hosted", kPngMediaType, {1312, 875}},
    };
    const RgbaImage photo = photo_picture(3000, 2000);
    for (const Case& c : cases) {
        // One back end at a time: no other key held (the local server, once set up, comes last).
        h.state.refresh_token.set(std::nullopt);
        for (auto slot : {&AppState::api_key, &AppState::openai_key, &AppState::aiand_key, &AppState::gemini_key})
            (h.state.*slot).set(std::nullopt);
        use(c.back_end);
        crops_asked.clear();

        auto run = run_direct(selection_request(), selecting(Outcome<RgbaImage>::ok(photo)));
        ASSERT_TRUE(run.outcome.ok) << c.back_end << ": " << run.outcome.error;
        EXPECT_EQ(run.events.back(), event_done("Seen.")) << c.back_end;
        ASSERT_EQ(crops_asked.size(), 1u);
        EXPECT_EQ(crops_asked[0].x, 12);
        EXPECT_EQ(crops_asked[0].y, 34.5);
        EXPECT_EQ(crops_asked[0].width, 600);
        EXPECT_EQ(crops_asked[0].height, 400);
        EXPECT_EQ(crops_asked[0].screen_width, 1920);
        EXPECT_EQ(crops_asked[0].screen_height, 1080);

        const RecordedRequest request = server.requests().back();
        const SentPicture picture = sent_picture(request.path, Json::parse(request.body));
        EXPECT_EQ(picture.media_type, c.media_type) << c.back_end;
        if (c.back_end == "hosted") {
            // PNG only: the photo is sent smaller than Anthropic's size, within the service's budget.
            EXPECT_LE(sent_size(picture).width, c.size.width);
            EXPECT_LE(picture.base64.size(), hosted_image_limits().max_base64_bytes);
        } else {
            EXPECT_EQ(sent_size(picture), c.size) << c.back_end;
        }
        if (c.back_end != "hosted") {
            EXPECT_EQ(lines(run.err)[2],
                      "[API] provider=" + c.back_end + " (preferred=claude) image\u2248" + logged_kb(picture.base64));
        }
    }
}

TEST_F(AnalysisImage, AFailedCaptureFailsTheAnalysisBeforeAnyRequest) {
    for (const std::string back_end : {"claude", "hosted"}) {
        use(back_end);
        auto run = run_direct(selection_request(),
                              selecting(Outcome<RgbaImage>::fail("Failed to capture area: display 7 is gone")));
        EXPECT_EQ(run.outcome.error, "Failed to capture area: display 7 is gone");
        EXPECT_EQ(run.events, std::vector<Json>{event_error("Failed to capture area: display 7 is gone")});
        EXPECT_TRUE(server.requests().empty());
    }
    auto run = run_direct(selection_request(), AnalysisOptions{});  // nothing supplies the pixels
    EXPECT_EQ(run.outcome.error, "Failed to capture area: the screen cannot be read here");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnalysisImage, TheScreenIsNotReadForARefusedAppNorInDebugMode) {
    use("claude");
    AnalyzeRequest request = selection_request();
    request.app_name = "1Password 7";
    auto run = run_direct(request, selecting(Outcome<RgbaImage>::ok(photo_picture(10, 10))));
    EXPECT_EQ(run.outcome.error, "PRIVACY_BLOCKED");
    h.state.debug_mode.set(true);
    run = run_direct(selection_request(), selecting(Outcome<RgbaImage>::ok(photo_picture(10, 10))));
    EXPECT_TRUE(run.outcome.ok);
    EXPECT_TRUE(crops_asked.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnalysisImage, TheRequestsPngIsPreparedThroughTheCommand) {
    use("claude");
    auto run = this->run(analyze_args("Preview", "Holiday", png_base64(photo_picture(2400, 1600))));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    const SentPicture picture = sent_picture("/v1/messages", Json::parse(server.requests().at(0).body));
    EXPECT_EQ(picture.media_type, kJpegMediaType);
    EXPECT_EQ(sent_size(picture), (PixelSize{1312, 875}));
    EXPECT_EQ(lines(run.err)[2], "[API] provider=claude (preferred=claude) image\u2248" + logged_kb(picture.base64));

    // A small screen of text needs nothing done: the very same text goes out.
    const std::string text = png_base64(text_picture(640, 360));
    run = this->run(analyze_args("Preview", "Notes", text));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(sent_picture("/v1/messages", Json::parse(server.requests().at(1).body)).base64, text);
}

TEST_F(AnalysisImage, ASelectionArrivesThroughTheBridgeWithoutAPicture) {
    Json args = analyze_args("Preview", "");
    args["request"].erase("base64_image");
    args["request"]["selection"] =
        Json{{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}, {"screen_width", 800}, {"screen_height", 600}};
    use("claude");
    auto run = this->run(args);
    // Decoded: the analysis got as far as asking for the selection's pixels.
    EXPECT_EQ(run.outcome.error.rfind("Failed to capture area: ", 0), 0u) << run.outcome.error;

    args["request"]["selection"].erase("width");
    run = this->run(args);
    EXPECT_NE(run.outcome.error.find("width"), std::string::npos) << run.outcome.error;
    EXPECT_TRUE(run.events.empty());
}
