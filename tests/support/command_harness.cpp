/*
 * Stands in for the desktop shell and the page's channel, and drives commands through the real
 * bridge. The shell records what it is asked to do and fails on request, where std::nullopt means
 * success. Shell and channel each guard their records with a mutex, because commands may reach
 * them from pool threads.
 */
#include "support/command_harness.hpp"

#include <algorithm>
#include <thread>

#include "commands/command_groups.hpp"

namespace vistrel::testing {

bool RecordingShell::window_exists(std::string_view label) {
    std::lock_guard lock(mutex_);
    return std::find(existing.begin(), existing.end(), label) != existing.end();
}

ShellError RecordingShell::build_window(const WindowSpec& spec) {
    // Sleeps before taking the lock, so other shell calls go on while a slow window is being
    // built.
    std::this_thread::sleep_for(build_time);
    std::lock_guard lock(mutex_);
    // A failed build leaves no trace in built or existing.
    if (!build_error.empty()) return build_error;
    if (std::find(existing.begin(), existing.end(), spec.label) != existing.end())
        return "a window labelled " + spec.label + " already exists";
    built.push_back(spec);
    existing.push_back(spec.label);
    return std::nullopt;
}

ShellError RecordingShell::focus_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    focused.emplace_back(label);
    return std::nullopt;
}

ShellError RecordingShell::unregister_shortcuts() {
    std::lock_guard lock(mutex_);
    shortcut.reset();
    return std::nullopt;
}

ShellError RecordingShell::register_shortcut(const KeyCombo& combo) {
    std::lock_guard lock(mutex_);
    // A refusal leaves the current shortcut as it was.
    if (std::find(refused_shortcuts.begin(), refused_shortcuts.end(), combo) != refused_shortcuts.end())
        return std::string("the key combination is held by another application");
    shortcut = combo;
    return std::nullopt;
}

void RecordingShell::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted.emplace_back(std::string(event), payload);
}

void CollectingChannel::send(const Json& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
}

std::vector<Json> CollectingChannel::messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

CommandHarness::CommandHarness() : bridge(command_table(), state, platform, pool) {}
// Waits while all members are alive: bridge and channel are declared after the pool, so they would
// be destroyed before it.
CommandHarness::~CommandHarness() { pool.wait_idle(); }

CommandOutcome CommandHarness::call(const std::string& name, Json args) {
    Invocation inv;
    inv.command = name;
    inv.args = std::move(args);
    // Reads the member when the channel is opened, so a test may replace it between calls.
    inv.open_channel = [this](const Json&) -> ChannelPtr { return channel; };
    return bridge.invoke_and_wait(std::move(inv));
}

CommandOutcome CommandHarness::call(const std::string& name, const char* args) { return call(name, Json::parse(args)); }

}  // namespace vistrel::testing
