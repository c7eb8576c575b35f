// The request body each back end receives for a photo on a 3840x2160 display and for an editor
// full of text on a 1920x1080 one, and the time to prepare its picture (shrink, encode, base64),
// against the full-resolution PNG that was sent before.
//
//   build/bench/bench_request_size [runs]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/prompts.hpp"
#include "analysis/provider_image.hpp"
#include "analysis/provider_requests.hpp"
#include "platform/png_encode.hpp"
#include "sample_pictures.hpp"
#include "timing.hpp"

using namespace vistrel;
using vistrel::bench::Clock;

namespace {

// Both goals apply to the whole request body, prompts and base64 included, and a body of exactly
// the goal size meets it.
constexpr std::size_t kPhotoGoal = 1'500'000;
constexpr std::size_t kTextGoal = 600'000;

// Counts only processor time spent by the calling thread; waiting and work on other threads are
// left out. A reading of 2 s and 500000000 ns gives 2500 ms, and only the difference of two
// readings is used.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct BackEnd {
    const char* name;
    std::optional<Provider> provider;  // nothing: the hosted service
};

const BackEnd kBackEnds[] = {{"claude", Provider::claude}, {"openai", Provider::openai}, {"aiand", Provider::aiand},
                             {"gemini", Provider::gemini}, {"local", Provider::local},   {"hosted", std::nullopt}};

// Builds the request without sending it, so the size can be read with no network. The window texts
// are the same for each back end, which leaves the picture and the request format to make the
// difference.
std::string body_for(const BackEnd& b, const ProviderImage& image) {
    const PromptTexts prompts{system_prompt("", std::nullopt), user_message("Editor", "main.cpp", std::nullopt), {}};
    if (!b.provider) {
        AnalyzeRequest request;
        request.app_name = "Editor";
        request.window_title = "main.cpp";
        return hosted_request("https://service.invalid", request, image, "token").body;
    }
    return provider_request(*b.provider, "https://provider.invalid", default_model(*b.provider), prompts, image, "key")
        .body;
}

// `goal` 0: no size goal.
void measure(const char* title, const RgbaImage& picture, std::size_t goal, int runs) {
    // Encoded once and outside the timed loop, as a size to compare with and not a time.
    const auto before = encode_png(picture);
    std::printf("\n== %s, %ux%u\n", title, picture.width, picture.height);
    std::printf("before: the full-resolution PNG, %zu bytes (%zu as base64)\n", before.value->size(),
                base64_encode(*before.value).size());
    std::printf("%-7s %-11s %-10s %12s %10s %10s  %s\n", "", "format", "size", "body bytes", "wall ms", "cpu ms",
                "goal");
    for (const BackEnd& b : kBackEnds) {
        const ImageLimits limits = b.provider ? image_limits(*b.provider) : hosted_image_limits();
        std::vector<double> wall, cpu;
        ProviderImage image;
        for (int run = 0; run < runs; ++run) {
            // The wall clock is read first here and last below, so its interval encloses the
            // processor time interval.
            const auto start = Clock::now();
            const double cpu_start = thread_cpu_ms();
            image = *prepare_image(picture, limits).value;
            cpu.push_back(thread_cpu_ms() - cpu_start);
            wall.push_back(bench::ms_since(start));
        }
        // Uses the picture of the last run. `runs` must be at least 1, or there would be no
        // picture here and no values for the medians.
        const std::size_t body = body_for(b, image).size();
        std::printf("%-7s %-11s %4ux%-5u %12zu %10.2f %10.2f", b.name, image.media_type.c_str(), image.width,
                    image.height, body, bench::median(wall), bench::median(cpu));
        if (goal) std::printf("  <= %zu: %s", goal, body <= goal ? "met" : "missed");
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Raises zero, negative or non-numeric input to one run, as measure() needs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("Request sizes and picture preparation (median of %d runs; cpu = the calling thread's time)\n", runs);
    const RgbaImage photo = bench::photo_like_picture(3840, 2160);
    const RgbaImage text = bench::text_screen_picture(1920, 1080);
    measure("photo", photo, kPhotoGoal, runs);
    measure("text screen", text, kTextGoal, runs);
    // The small pictures are drawn afresh at 300x300, not cut from the large ones, and the goal 0
    // leaves their last column empty.
    measure("a small selection of the photo", bench::photo_like_picture(300, 300), 0, runs);
    measure("a small selection of the text", bench::text_screen_picture(300, 300), 0, runs);
    return 0;
}
