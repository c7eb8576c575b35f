#pragma once
// Runs commands through the real bridge and command table, with a recording shell in place of
// the desktop.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"

namespace vistrel::testing {

class RecordingShell : public Shell {
public:
    std::vector<std::string> existing;  // labels reported as open
    std::vector<WindowSpec> built;
    std::vector<std::string> focused;
    std::vector<std::pair<std::string, Json>> emitted;
    std::string build_error;  // non-empty: build_window fails with it
    std::chrono::milliseconds build_time{0};  // how long building a window takes
    std::vector<KeyCombo> refused_shortcuts;  // register_shortcut fails for these
    std::optional<KeyCombo> shortcut;  // the combination registered now
    bool runs_commands_on_keys = false;  // the desktop's settings can run a command on the combination
    std::optional<std::string> desktop_shortcut_command;  // what they run now

    bool window_exists(std::string_view label) override;
    ShellError build_window(const WindowSpec& spec) override;
    ShellError show_window(std::string_view) override { return std::nullopt; }
    ShellError focus_window(std::string_view label) override;
    ShellError close_window(std::string_view) override { return std::nullopt; }
    void emit(std::string_view event, const Json& payload) override;
    ShellError unregister_shortcuts() override;
    ShellError register_shortcut(const KeyCombo& combo) override;
    ShellError open_url(std::string_view) override { return std::nullopt; }
    ShellError set_up_desktop_shortcut(const std::string& command) override {
        if (!runs_commands_on_keys) return Shell::set_up_desktop_shortcut(command);
        desktop_shortcut_command = command;
        return std::nullopt;
    }
    ShellError remove_desktop_shortcut() override {
        if (!runs_commands_on_keys) return Shell::remove_desktop_shortcut();
        desktop_shortcut_command.reset();
        return std::nullopt;
    }
    // Like the one main thread of the desktop shell: one piece of work at a time.
    void run_on_main_and_wait(std::function<void()> fn) override {
        std::lock_guard lock(main_thread_);
        fn();
    }

private:
    std::mutex mutex_;
    std::recursive_mutex main_thread_;
};

class CollectingChannel : public Channel {
public:
    void send(const Json& message) override;
    std::vector<Json> messages();

private:
    std::mutex mutex_;
    std::vector<Json> messages_;
};

struct CommandHarness {
    CommandHarness();
    ~CommandHarness();

    // Runs a command to its end; args given as JSON text.
    CommandOutcome call(const std::string& name, const char* args = "{}");
    CommandOutcome call(const std::string& name, Json args);

    AppState state;
    RecordingShell shell;
    Platform platform{shell};
    TaskPool pool{4, 4};
    Bridge bridge;
    std::shared_ptr<CollectingChannel> channel = std::make_shared<CollectingChannel>();
};

}  // namespace vistrel::testing
