#pragma once
// Runs a program to its end with the given standard input and collects its output.
#include <string>
#include <vector>

namespace vistrel::testing {

struct ProcessResult {
    int exit_status = -1;
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "");

// vistrel-invoke with the given arguments (the environment, XDG_DATA_HOME included, is inherited).
ProcessResult run_invoke(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace vistrel::testing
