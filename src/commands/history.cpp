// The history commands: the page's list of finished analyses, stored by stores/history.
#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "state/data_dir.hpp"
#include "stores/history.hpp"

namespace vistrel {
namespace {

std::filesystem::path history_file() { return data_dir() / "history.json"; }

// A change of the stored history: a failure is the command's error, a success is told to the pages
// (the main window shows the history and its figures).
void change_history(CallContext& c, const Outcome<void>& done) {
    throw_if_failed(done);
    c.platform.shell.emit("history-changed", nullptr);
}

}  // namespace

std::vector<CommandSpec> history_commands() {
    return {
        define_command<>("get_history", Mode::task, {},
                         [](CallContext&) { return Json(load_history(history_file())); }),
        define_command<HistoryEntry>(
            "save_history_entry", Mode::task, {"entry"},
            [](CallContext& c, HistoryEntry entry) { change_history(c, save_history_entry(history_file(), entry)); }),
        define_command<std::string, ConversationTurn>("save_history_follow_up", Mode::task, {"id", "followUp"},
                                                      [](CallContext& c, std::string id, ConversationTurn turn) {
                                                          change_history(
                                                              c, add_history_follow_up(history_file(), id, turn));
                                                      }),
        define_command<std::string>(
            "delete_history_entry", Mode::task, {"id"},
            [](CallContext& c, std::string id) { change_history(c, delete_history_entry(history_file(), id)); }),
        define_command<>("clear_history", Mode::task, {},
                         [](CallContext& c) { change_history(c, clear_history(history_file())); }),
    };
}

}  // namespace vistrel
