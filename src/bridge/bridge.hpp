#pragma once
// Runs commands by name: refuses a command the calling window may not call, looks the name up in
// the table, decodes the arguments, runs the body on the main thread (mode main, at once, on the
// caller's thread, which must be the main thread) or on the task pool (mode task), and hands the
// outcome to the reply callback.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/command.hpp"

namespace vistrel {

struct CommandOutcome {
    bool ok = false;
    Json value;  // when ok
    std::string error;  // when not ok
};

// Called once per invocation; for task commands on a worker thread.
using Reply = std::function<void(CommandOutcome)>;

struct Invocation {
    std::string command;
    Json args = Json::object();
    // The calling window's label: the call runs only when that window's page may call the command
    // (bridge/window_allow_list.hpp), so every page transport sets it. Nothing for a caller outside
    // any window (vistrel-invoke, tests), which may run every command.
    std::optional<std::string> window;
    ChannelOpener open_channel;
};

class Bridge {
public:
    Bridge(std::vector<CommandSpec> table, AppState& state, Platform& platform, TaskPool& pool);

    void invoke(Invocation call, Reply reply);

    // Runs a call to the end on this thread and waits for task commands (for tools and tests).
    CommandOutcome invoke_and_wait(Invocation call);

    std::vector<std::string> command_names() const;

private:
    std::vector<CommandSpec> table_;
    std::unordered_map<std::string, const CommandSpec*> by_name_;
    AppState& state_;
    Platform& platform_;
    TaskPool& pool_;
};

// Runs a prepared body and turns its exceptions into an outcome.
CommandOutcome run_body(const PreparedBody& body);

}  // namespace vistrel
