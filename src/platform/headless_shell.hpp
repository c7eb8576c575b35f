#pragma once
// The shell of the headless command runner: no windows and no pages; URLs still open for real.
#include "platform/shell.hpp"

namespace vistrel {

class HeadlessShell : public Shell {
public:
    bool window_exists(std::string_view) override { return false; }
    ShellError build_window(const WindowSpec& spec) override;
    ShellError show_window(std::string_view label) override;
    ShellError focus_window(std::string_view label) override;
    ShellError close_window(std::string_view label) override;
    void emit(std::string_view, const Json&) override {}
    ShellError open_url(std::string_view url) override;
    void run_on_main_and_wait(std::function<void()> fn) override { fn(); }
};

}  // namespace vistrel
