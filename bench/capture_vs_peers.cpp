// Whole-display capture to PNG: ours (X11 image -> RGBA -> PNG -> base64) against maim and scrot
// writing a PNG file of the same display. Needs DISPLAY; bench/run-shell-bench.sh sets one up.
// Usage: bench_capture_vs_peers [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_timing.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

using namespace vistrel::bench;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    vistrel::X11Desktop desktop;
    auto displays = desktop.displays();
    if (!displays || displays.value->empty()) {
        std::fprintf(stderr, "no display: %s\n", displays.error.c_str());
        return 1;
    }
    const auto& d = displays.value->front();

    std::vector<double> ours, maim, scrot;
    std::size_t png_base64 = 0;
    for (int i = 0; i < runs; ++i) {
        double taken = time_our_capture(desktop, d.id, png_base64);
        if (taken < 0) return 1;
        ours.push_back(taken);
        maim.push_back(time_program({"maim", "--hidecursor", "/tmp/vistrel-bench-maim.png"}));
        scrot.push_back(time_program({"scrot", "--overwrite", "/tmp/vistrel-bench-scrot.png"}));
    }
    double o = median(ours), m = median(maim), s = median(scrot);
    double peer = std::min(m > 0 ? m : 1e300, s > 0 ? s : 1e300);
    std::printf("capture %ux%u (median of %d): vistrel %.1f ms (base64 PNG %.1f MB), maim %.1f ms, scrot %.1f ms\n",
                d.width, d.height, runs, o, png_base64 / 1e6, m, s);
    std::printf("capture %ux%u ratio: faster peer / vistrel = %.2f (goal >= 2)\n", d.width, d.height, peer / o);
    return 0;
}
