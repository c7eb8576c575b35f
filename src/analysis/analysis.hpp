#pragma once
// One analysis, from the request to the closing event: the hosted service when signed in,
// otherwise the user's own provider keys.
#include <functional>
#include <optional>
#include <string>

#include "analysis/analysis_records.hpp"
#include "analysis/providers.hpp"
#include "platform/desktop.hpp"
#include "platform/pixel_area.hpp"
#include "records/records.hpp"
#include "state/app_state.hpp"
#include "util/channel.hpp"
#include "util/http_client.hpp"

namespace vistrel {

inline constexpr const char* kNoKeyMessage = "No API key configured. Add at least one key in Vistrel settings.";
inline constexpr const char* kLocalNotSetUpMessage =
    "Only the local model may be used, but it is not set up. Add its address and model in Vistrel settings.";
inline constexpr const char* kUserAgent = "Vistrel/1.0.0";

struct AnalysisOptions {
    // Builds the HTTP client of each request (replaceable to exercise a client that cannot be built).
    std::function<Outcome<HttpClient>(HttpClientOptions)> make_client = [](HttpClientOptions options) {
        return HttpClient::create(std::move(options));
    };
    // The pixels of a request's `selection` on the overlay's frozen picture, at the display's
    // density; its error text ("Failed to capture area: ...", as capture_screen's) fails the
    // analysis. Without it, a request with a selection fails with such a text too.
    std::function<Outcome<PixelArea>(const CropParams&)> selection_pixels;
};

// Runs the analysis, sending its events on `channel`. Returns normally after the done event; a
// failure throws CommandError with the text the page receives. Once the back end is known, the
// picture (the selection's pixels, else the request's PNG) is shrunk and encoded for it
// (analysis/provider_image.hpp).
void analyze(AppState& state, const AnalyzeRequest& request, Channel& channel, const AnalysisOptions& options = {});

// The id of the provider chosen for a preference and the keys held: the preferred one when it is
// held, else the first held in table order (analysis/providers.hpp); nothing without any key.
std::optional<std::string> choose_provider(const std::string& preferred, const HeldKeys& keys);

}  // namespace vistrel
