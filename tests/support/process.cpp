/*
 * Starts a child process through GLib, feeds it the input, and waits until it ends. Both output
 * streams are collected separately, and run_invoke only puts the runner's path ahead of the
 * arguments. Failure to start throws, whereas a failing program is reported through its exit
 * status.
 */
#include "support/process.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace vistrel::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input) {
    std::vector<const char*> args;
    // These pointers borrow from argv, which outlives the call.
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* proc =
        g_subprocess_newv(args.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error);
    if (!proc) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + argv[0] + ": " + message);
    }
    GBytes* in = g_bytes_new(input.data(), input.size());
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    // Writes and reads together, so neither side blocks on a full pipe, and returns after the
    // child has ended.
    g_subprocess_communicate(proc, in, nullptr, &out, &err, &error);
    g_bytes_unref(in);
    ProcessResult result;
    // Copies the bytes out and drops the reference; a missing stream becomes an empty string.
    auto take = [](GBytes* b) {
        if (!b) return std::string();
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(b, &size));
        std::string s(data ? data : "", size);
        g_bytes_unref(b);
        return s;
    };
    result.out = take(out);
    result.err = take(err);
    if (error) g_error_free(error);
    // A child ended by a signal has no exit status and gives -1.
    result.exit_status = g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
    g_object_unref(proc);
    return result;
}

ProcessResult run_invoke(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{VISTREL_INVOKE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, input);
}

}  // namespace vistrel::testing
