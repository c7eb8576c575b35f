// Whole-output capture to PNG on a wlroots compositor: ours (wlr-screencopy -> RGBA -> PNG ->
// base64, as the overlay's frozen picture is taken) against grim writing a PNG of the same output.
// Needs WAYLAND_DISPLAY; bench/run-wayland-bench.sh sets up a headless sway with two outputs.
// Usage: bench_wayland_capture_vs_grim [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_timing.hpp"
#include "platform/linux/wayland/wayland_desktop.hpp"

using namespace vistrel::bench;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    vistrel::WaylandDesktop desktop;
    auto displays = desktop.displays();
    if (!displays || displays.value->empty()) {
        std::fprintf(stderr, "no Wayland output: %s\n", displays.error.c_str());
        return 1;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string grim_file = std::string(runtime ? runtime : "/tmp") + "/vistrel-bench-grim.png";
    for (const auto& d : *displays.value) {
        std::string geometry = std::to_string(d.x) + "," + std::to_string(d.y) + " " + std::to_string(d.width) + "x" +
            std::to_string(d.height);
        std::vector<double> ours, grim;
        std::size_t png_base64 = 0;
        for (int i = 0; i < runs; ++i) {
            double taken = time_our_capture(desktop, d.id, png_base64);
            if (taken < 0) return 1;
            ours.push_back(taken);
            grim.push_back(time_program({"grim", "-g", geometry, grim_file}));
        }
        double o = median(ours), g = median(grim);
        std::printf("capture %ux%u (median of %d): vistrel %.1f ms (base64 PNG %.1f MB), grim %.1f ms\n", d.width,
                    d.height, runs, o, png_base64 / 1e6, g);
        std::printf("capture %ux%u ratio: grim / vistrel = %.2f\n", d.width, d.height, g / o);
    }
    return 0;
}
