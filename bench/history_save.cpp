// One history save with 100 stored entries of realistic screenshots, against copying the same file
// with cp in the same run.
//
//   build/bench/bench_history_save [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include "stores/history.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vistrel::HistoryEntry;

namespace {

// A screenshot-sized base64 text (about 300 KB) from random bytes, as a PNG would look.
std::string screenshot_base64(std::mt19937& rng) {
    // 225 * 1024 is 230400 bytes, a multiple of three, so the encoder writes 307200 characters
    // with no padding.
    std::vector<unsigned char> bytes(225 * 1024);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    // The encoder returns a block that the caller owns, so the text is copied into the string
    // before g_free releases it.
    std::string out(text);
    g_free(text);
    return out;
}

// `i` goes into the id alone, so entries with different `i` have different ids: 5 gives
// 1765800000005. The screenshot takes the next bytes of `rng`, which makes the order of calls part
// of the result.
HistoryEntry make_entry(int i, std::mt19937& rng) {
    std::string answer = "## What you are looking at\n\nThis window shows a build log. ";
    for (int k = 0; k < 30; ++k)
        answer += "The compiler reports a missing include in `main.cpp`, line " + std::to_string(k) + ". ";
    return {std::to_string(1765800000000LL + i),
            "2026-12-15T10:00:00.000Z",
            "Code",
            "main.cpp — vistrel",
            answer,
            screenshot_base64(rng)};
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: of 1, 2, 3, 4 it returns 3. `v` must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double time_cp(const fs::path& from, const fs::path& to) {
    // The clock starts before fork, so the cost of starting the cp process is part of its time.
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // execlp returns only when it fails. _exit then ends the child without flushing stdio
        // buffers inherited from the parent.
        execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 1, which keeps the vectors given to
    // median non-empty.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/vistrel-bench-XXXXXX";
    fs::path dir = mkdtemp(pattern);
    fs::path file = dir / "history.json";
    std::mt19937 rng(7);

    for (int i = 0; i < 100; ++i)
        if (auto saved = vistrel::save_history_entry(file, make_entry(i, rng)); !saved) {
            std::fprintf(stderr, "seeding failed: %s\n", saved.error.c_str());
            return 1;
        }
    // Built outside the timed loop, so making its screenshot is not counted as saving.
    HistoryEntry fresh = make_entry(1000, rng);
    double size_mb = static_cast<double>(fs::file_size(file)) / (1024 * 1024);

    std::vector<double> save_ms, cp_ms;
    for (int r = 0; r < rounds; ++r) {  // interleaved so both see the same machine state
        auto start = Clock::now();
        if (auto saved = vistrel::save_history_entry(file, fresh); !saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error.c_str());
            return 1;
        }
        save_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cp_ms.push_back(time_cp(file, dir / "copy.json"));
    }
    double save = median(save_ms), copy = median(cp_ms);
    std::printf("history save, 100 entries, %.1f MB file, median of %d rounds\n", size_mb, rounds);
    std::printf("  save_history_entry: %8.2f ms\n", save);
    std::printf("  cp of the same file: %7.2f ms\n", copy);
    std::printf("  ratio save / cp:     %7.2f  (goal: at most 3)\n", save / copy);
    fs::remove_all(dir);
    return 0;
}
