// vistrel-invoke: runs commands of the command table without windows, for tests and scripts.
//
//   vistrel-invoke NAME [JSON-ARGUMENTS]     one command
//   vistrel-invoke < lines                   "NAME JSON-ARGUMENTS" per line, in order, one AppState
//
// Prints each channel event as "event <json>", then "ok <json>" or "error <text>". Exits 0 when the
// last command succeeded.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/core_assembly.hpp"
#include "commands/startup.hpp"
#include "platform/headless_shell.hpp"

namespace vistrel {
namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingChannel : public Channel {
public:
    void send(const Json& message) override { print_line("event " + message.dump()); }
};

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

bool run_one(Bridge& bridge, const std::string& name, const std::string& arguments) {
    Invocation call;
    call.command = name;
    if (!arguments.empty()) {
        call.args = Json::parse(arguments, nullptr, /*allow_exceptions=*/false);
        if (call.args.is_discarded()) {
            print_line("error invalid JSON arguments for command `" + name + "`");
            return false;
        }
    }
    call.open_channel = [](const Json&) -> ChannelPtr { return std::make_shared<PrintingChannel>(); };
    CommandOutcome outcome = bridge.invoke_and_wait(std::move(call));
    if (outcome.ok)
        print_line("ok " + outcome.value.dump());
    else
        print_line("error " + one_line(outcome.error));
    return outcome.ok;
}

int run(int argc, char** argv) {
    HeadlessShell shell;
    CoreAssembly core(shell);
    // The session's desktop, Wayland or X11, as the application chooses it; with neither, captures
    // and window lookups fail with a text that says so.
    core.use_desktop(make_desktop(session_display_kind()));
    load_saved_state(core.state);
    Bridge& bridge = core.bridge;

    if (argc >= 2) return run_one(bridge, argv[1], argc >= 3 ? argv[2] : "") ? 0 : 1;

    bool last_ok = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        auto space = line.find_first_of(" \t", start);
        std::string name = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        std::string arguments = space == std::string::npos ? "" : line.substr(space + 1);
        if (arguments.find_first_not_of(" \t\r") == std::string::npos) arguments.clear();
        last_ok = run_one(bridge, name, arguments);
    }
    return last_ok ? 0 : 1;
}

}  // namespace
}  // namespace vistrel

int main(int argc, char** argv) { return vistrel::run(argc, argv); }
