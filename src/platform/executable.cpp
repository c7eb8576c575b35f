/*
 * Reads /proc links and text files to learn which program a process runs, and checks or builds
 * what is needed to start this program again. The restart functions take the program path as an
 * argument, and launched_executable() keeps the one found at its first call. The listing walks the
 * process table, drops kernel threads and asks process_name() for the rest. A process may end
 * between two reads, so a failed read gives no answer and is not an error.
 */
#include "platform/executable.hpp"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "util/files.hpp"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

fs::path process_dir(const fs::path& proc, pid_t pid) { return proc / std::to_string(pid); }

// The kernel marks a program file that was replaced or removed since the start.
std::string without_deleted_mark(std::string path) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// An argument without a valid scheme gives a null pointer here, which counts as no link; g_free
// accepts null.
bool is_vistrel_link(const std::string& argument) {
    gchar* scheme = g_uri_parse_scheme(argument.c_str());
    bool link = scheme && g_ascii_strcasecmp(scheme, "vistrel") == 0;  // schemes ignore letter case
    g_free(scheme);
    return link;
}

std::string file_name(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A file of the process table, whatever bytes it holds.
std::optional<std::string> read_proc_file(const fs::path& path) { return read_file_bytes(path).value; }

// Names go to pages as JSON text: bytes that are not UTF-8 become U+FFFD.
std::string valid_text(const std::string& bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

}  // namespace

std::optional<fs::path> running_executable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    std::string text = path.string();
    fs::path replacement = without_deleted_mark(text);
    // The shortened path is used only if a file exists there. With "/usr/bin/app (deleted)" and a
    // new /usr/bin/app, the new one is returned; without it, the marked text is returned as read.
    if (replacement.string() != text && fs::exists(replacement, ec)) return replacement;
    return path;
}

const std::optional<fs::path>& launched_executable() {
    // Initialised once, at the first call, and an empty result is kept as well. A later call would
    // otherwise see a path changed by an upgrade.
    static const std::optional<fs::path> program = running_executable();
    return program;
}

std::vector<std::string> relaunch_command(const fs::path& program, const std::vector<std::string>& launch_arguments) {
    std::vector<std::string> command{program.string()};
    std::copy_if(launch_arguments.begin(), launch_arguments.end(), std::back_inserter(command),
                 [](const std::string& a) { return !is_vistrel_link(a); });
    return command;
}

Outcome<void> check_relaunch(const fs::path& program) {
    std::error_code ec;
    // Follows symbolic links, and the error code form keeps a missing file from throwing; the
    // status then says that nothing exists.
    const auto status = fs::status(program, ec);
    if (!fs::exists(status)) return Outcome<void>::fail("the program file " + program.string() + " is no longer there");
    if (!fs::is_regular_file(status)) return Outcome<void>::fail(program.string() + " is not a program file");
    if (access(program.c_str(), X_OK) != 0)
        return Outcome<void>::fail("the program file " + program.string() + " cannot be run: " + std::strerror(errno));
    return Outcome<void>::ok();
}

std::optional<std::string> process_name(pid_t pid, const fs::path& proc) {
    const fs::path dir = process_dir(proc, pid);
    std::error_code ec;
    auto program = fs::read_symlink(dir / "exe", ec);  // readable for our own processes
    if (!ec && !program.empty()) {
        // The mark is removed before the directory part, so a replaced program keeps its plain
        // name.
        if (auto name = file_name(without_deleted_mark(program.string())); !name.empty()) return valid_text(name);
    }
    std::string short_name = read_proc_file(dir / "comm").value_or("");
    if (!short_name.empty() && short_name.back() == '\n') short_name.pop_back();
    if (short_name.empty()) return std::nullopt;
    // Others' programs cannot be read: the command line's first word, unless the process rewrote it.
    std::string command_line = read_proc_file(dir / "cmdline").value_or("");
    // Arguments in cmdline are separated by zero bytes; without one, find() gives npos and the
    // whole text is taken.
    std::string first = file_name(command_line.substr(0, command_line.find('\0')));
    // For example, comm "gnome-terminal-" (15 bytes) and first word
    // "/usr/libexec/gnome-terminal-server" give "gnome-terminal-server". If a process rewrote its
    // command line to something unrelated, the prefix test fails and the short name is used.
    return valid_text(first.starts_with(short_name) ? first : short_name);
}

bool is_kernel_thread(pid_t pid, const fs::path& proc) {
    auto stat = read_proc_file(process_dir(proc, pid) / "stat");
    if (!stat) return false;
    // The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
    auto close = stat->rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // Only the seventh field is wanted: each pass overwrites the last, so the flags are what
    // remains in `field`.
    for (int i = 0; i < 7 && fields >> field; ++i) {}  // state, ppid, pgrp, session, tty, tpgid, flags
    try {
        // std::stoul throws on text that is no number, and the process then counts as an ordinary
        // one.
        return (std::stoul(field) & kKernelThreadFlag) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> running_process_names(const fs::path& proc) {
    std::vector<std::string> names;
    std::error_code ec;
    // Iteration errors land in `ec` and end the loop, so the names gathered so far are still
    // returned.
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Process directories have names made of digits only; this skips entries such as "self"
        // and "meminfo".
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(entry));
        if (is_kernel_thread(pid, proc)) continue;
        if (auto name = process_name(pid, proc)) names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace vistrel
