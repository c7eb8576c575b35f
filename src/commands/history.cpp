// The history commands: the page's list of finished analyses, stored by stores/history.
#include "commands/command_groups.hpp"
#include "state/data_dir.hpp"
#include "stores/history.hpp"

namespace vistrel {
namespace {

std::filesystem::path history_file() { return data_dir() / "history.json"; }

}  // namespace

std::vector<CommandSpec> history_commands() {
    return {
        define_command<>("get_history", Mode::task, {},
                         [](CallContext&) { return Json(load_history(history_file())); }),
        define_command<HistoryEntry>(
            "save_history_entry", Mode::task, {"entry"},
            [](CallContext&, HistoryEntry entry) { throw_if_failed(save_history_entry(history_file(), entry)); }),
        define_command<std::string, ConversationTurn>("save_history_follow_up", Mode::task, {"id", "followUp"},
                                                      [](CallContext&, std::string id, ConversationTurn turn) {
                                                          throw_if_failed(
                                                              add_history_follow_up(history_file(), id, turn));
                                                      }),
        define_command<>("clear_history", Mode::task, {},
                         [](CallContext&) { throw_if_failed(clear_history(history_file())); }),
    };
}

}  // namespace vistrel
