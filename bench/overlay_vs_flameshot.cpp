// Shortcut press to overlay shown: ours (the global shortcut pressed with xdotool) against flameshot's
// `gui` overlay. Both clocks start when the launching program is spawned and stop when the display
// really shows the dimmed frozen picture: the same pixel check for both, on the screen's own pixels
// (every sample point shows the desktop's pixel darkened by one factor). Needs a running vistrel and
// flameshot daemon; bench/run-shell-bench.sh sets them up.
// Usage: bench_overlay_vs_flameshot [runs]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Display* g_display = nullptr;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The sample points of the pixel check: a grid over the upper four fifths of the screen, clear of
// the bottom edge where an overlay may put its hint, and of the pointer (parked at the bottom right).
struct Sample {
    int x, y;
    unsigned long before;  // the desktop's pixel there, before the overlay
};
std::vector<Sample> g_samples;

unsigned long pixel_at(int x, int y) {
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

int red(unsigned long p) { return static_cast<int>((p >> 16) & 0xff); }
int green(unsigned long p) { return static_cast<int>((p >> 8) & 0xff); }
int blue(unsigned long p) { return static_cast<int>(p & 0xff); }

// Samples the desktop as it is now (no overlay up): bright enough points only, so that dimming shows.
void sample_desktop() {
    Screen* s = DefaultScreenOfDisplay(g_display);
    int w = WidthOfScreen(s), h = HeightOfScreen(s);
    g_samples.clear();
    for (int row = 1; row <= 4; ++row)
        for (int col = 1; col <= 6; ++col) {
            int x = w * col / 7, y = h * 4 / 5 * row / 5;
            unsigned long p = pixel_at(x, y);
            if (red(p) + green(p) + blue(p) >= 120) g_samples.push_back({x, y, p});
        }
}

// The pixel shows the desktop's pixel darkened by one common factor (a veil of black over the
// frozen picture): each channel near factor x its old value, the factor between 0.1 and 0.85.
bool dimmed(unsigned long before, unsigned long now) {
    double old_sum = red(before) + green(before) + blue(before);
    double k = (red(now) + green(now) + blue(now)) / old_sum;
    if (k < 0.1 || k > 0.85) return false;
    auto near = [k](int old_value, int new_value) { return std::abs(new_value - k * old_value) <= 12; };
    return near(red(before), red(now)) && near(green(before), green(now)) && near(blue(before), blue(now));
}

// The display shows the dimmed frozen picture at every sample point.
bool picture_dimmed() {
    for (const auto& s : g_samples)
        if (!dimmed(s.before, pixel_at(s.x, s.y))) return false;
    return !g_samples.empty();
}

// The display shows the desktop itself again at every sample point.
bool desktop_back() {
    for (const auto& s : g_samples)
        if (pixel_at(s.x, s.y) != s.before) return false;
    return true;
}

pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

bool wait_until(bool (*condition)(), double limit_ms) {
    auto start = Clock::now();
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < limit_ms) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Milliseconds from spawning `open` until the display shows the dimmed picture; then closes the
// overlay with `close`.
double one_run(const std::vector<std::string>& open, const std::vector<std::string>& close) {
    wait_until(desktop_back, 5000);
    auto start = Clock::now();
    pid_t pid = spawn(open);
    bool shown = wait_until(picture_dimmed, 15000);
    double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // `flameshot gui` stays until its capture ends: close first, then collect the launcher.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    pid_t closer = spawn(close);
    if (closer > 0) waitpid(closer, &status, 0);
    wait_until(desktop_back, 5000);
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
    XWarpPointer(g_display, None, DefaultRootWindow(g_display), 0, 0, 0, 0, WidthOfScreen(s) - 1,
                 HeightOfScreen(s) - 1);
    XSync(g_display, False);
    sample_desktop();
    if (g_samples.size() < 8) {
        std::fprintf(stderr, "the desktop picture is too dark for the pixel check\n");
        return 1;
    }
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
    std::printf("overlay %dx%d ratio: flameshot / vistrel = %.2f (goal >= 2)\n", WidthOfScreen(s), HeightOfScreen(s),
                p / o);
    return 0;
}
