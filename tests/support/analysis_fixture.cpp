/*
 * Builds the arguments for an analysis call, runs it through the command harness, and sorts the
 * result for comparison. A run installs a new channel, captures both output streams around the
 * blocking call, then splits the channel's messages into answering events and the rest. The event
 * builders produce the Json values that those lists are compared with.
 */
#include "support/analysis_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vistrel::testing {

Json analyze_args(const std::string& app, const std::string& title, const std::string& image) {
    Json request = Json::object();
    request["base64_image"] = image;
    request["app_name"] = app;
    request["window_title"] = title;
    // The harness opens its own channel whatever this id says.
    return Json{{"request", request}, {"onEvent", "channel-1"}};
}

void keep_events(std::vector<Json> messages, AnalysisRun& run) {
    for (Json& event : messages) {
        // An event without a type falls back to "" and lands in events. Order is kept within each
        // list but not between the two.
        if (event.value("type", "") == "answering")
            run.answering.push_back(std::move(event));
        else
            run.events.push_back(std::move(event));
    }
}

AnalysisRun AnalysisHarness::run(const Json& args) {
    // Must come before the call, which picks up the channel member; a fresh one keeps out messages
    // of earlier runs.
    h.channel = std::make_shared<CollectingChannel>();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    AnalysisRun result;
    result.outcome = h.call("analyze_with_claude", args);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    keep_events(h.channel->messages(), result);
    return result;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> lines_without_times(const std::string& text) {
    // Timings differ from run to run; "took 1532ms" becomes "took Nms".
    static const std::regex kMs("[0-9]+ms");
    std::vector<std::string> out;
    for (auto& line : lines(text)) out.push_back(std::regex_replace(line, kMs, "Nms"));
    return out;
}

Json event_delta(const std::string& text) { return Json{{"type", "delta"}, {"text", text}}; }
Json event_done(const std::string& text) { return Json{{"type", "done"}, {"full_text", text}}; }
Json event_error(const std::string& message) { return Json{{"type", "error"}, {"message", message}}; }
Json event_answering(const std::string& provider, const std::string& model, const std::string& server) {
    return Json{{"type", "answering"}, {"provider", provider}, {"model", model}, {"server", server}};
}

}  // namespace vistrel::testing
