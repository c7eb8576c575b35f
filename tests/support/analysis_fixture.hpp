#pragma once
// Runs analyze_with_claude through the real command table against loopback servers, with a fresh
// data directory, and keeps what reached the page and the terminal.
#include <regex>
#include <string>
#include <vector>

#include "support/command_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace vistrel::testing {

struct AnalysisRun {
    CommandOutcome outcome;
    std::vector<Json> events;  // the answer's stream: delta, done and error
    std::vector<Json> answering;  // who was asked, sent ahead of the request
    std::string err;  // everything written to standard error
    std::string out;  // everything written to standard output
};

// Sorts what reached the channel into the run's answering and stream events.
void keep_events(std::vector<Json> messages, AnalysisRun& run);

Json analyze_args(const std::string& app, const std::string& title, const std::string& image = "iVBORw0KGgo=");

class AnalysisHarness {
public:
    TempDataHome home;
    CommandHarness h;

    void setting(const std::string& file, const std::string& value) { write_raw(home.file(file), value); }
    AnalysisRun run(const Json& args);
};

// The standard error lines of a run, in order.
std::vector<std::string> lines(const std::string& text);
// Lines with the millisecond figures replaced by "N".
std::vector<std::string> lines_without_times(const std::string& text);

Json event_delta(const std::string& text);
Json event_done(const std::string& text);
Json event_error(const std::string& message);
Json event_answering(const std::string& provider, const std::string& model, const std::string& server);

}  // namespace vistrel::testing
