// Shortcut press to overlay shown: ours (the global shortcut pressed with xdotool, until the overlay
// window is on screen with its frozen picture) against flameshot's `gui` overlay (until its capture
// window is on screen). Both clocks start when the launching program is spawned. Needs a running
// vistrel and flameshot daemon; bench/run-shell-bench.sh sets them up.
// Usage: bench_overlay_vs_flameshot [runs]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Display* g_display = nullptr;

// Top-level windows: window manager frames, clients without a frame and override-redirect windows.
std::vector<Window> clients() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(g_display, DefaultRootWindow(g_display), &root, &parent, &children, &n) && children) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// A client window on screen that covers the whole screen (the overlays do).
bool covering(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(g_display, w, &a) || a.map_state != IsViewable) return false;
    Screen* s = DefaultScreenOfDisplay(g_display);
    return a.width >= WidthOfScreen(s) && a.height >= HeightOfScreen(s);
}

bool any_covering() {
    for (Window w : clients())
        if (covering(w)) return true;
    return false;
}

pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

bool wait_until(bool want, double limit_ms) {
    auto start = Clock::now();
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < limit_ms) {
        if (any_covering() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Milliseconds from spawning `open` to a covering window on screen; then closes it with `close`.
double one_run(const std::vector<std::string>& open, const std::vector<std::string>& close) {
    wait_until(false, 5000);
    auto start = Clock::now();
    pid_t pid = spawn(open);
    bool shown = wait_until(true, 15000);
    double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // `flameshot gui` stays until its capture ends: close first, then collect the launcher.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    pid_t closer = spawn(close);
    if (closer > 0) waitpid(closer, &status, 0);
    wait_until(false, 5000);
    if (pid > 0) waitpid(pid, &status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return shown ? t : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    Screen* s = DefaultScreenOfDisplay(g_display);
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(one_run({"xdotool", "key", "--clearmodifiers", "super+shift+space"},
                               {"xdotool", "key", "--clearmodifiers", "super+shift+space"}));
        peer.push_back(one_run({"flameshot", "gui"}, {"xdotool", "key", "Escape"}));
    }
    if (std::count(ours.begin(), ours.end(), -1.0) || std::count(peer.begin(), peer.end(), -1.0))
        std::fprintf(stderr, "some runs did not show an overlay within 15 s\n");
    double o = median(ours), p = median(peer);
    std::printf("overlay %dx%d (median of %d): vistrel %.1f ms, flameshot gui %.1f ms\n", WidthOfScreen(s),
                HeightOfScreen(s), runs, o, p);
    std::printf("overlay %dx%d ratio: flameshot / vistrel = %.2f (goal >= 1)\n", WidthOfScreen(s), HeightOfScreen(s),
                p / o);
    return 0;
}
