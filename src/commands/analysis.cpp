// The analysis entry: a selection on the overlay's frozen picture, or a picture, to the back end
// that answers it.
#include "analysis/analysis.hpp"
#include "commands/capture.hpp"
#include "commands/command_groups.hpp"
#include "platform/platform.hpp"

namespace vistrel {

std::vector<CommandSpec> analysis_commands() {
    return {define_command<AnalyzeRequest, ChannelPtr>(
        "analyze_with_claude", Mode::task, {"request", "onEvent"},
        [](CallContext& c, AnalyzeRequest request, ChannelPtr channel) {
            AnalysisOptions options;
            // Cut from the picture the overlay froze, as capture_screen cuts it.
            options.selection_pixels = [&c](const CropParams& crop) {
                const auto id = c.state.overlay_screen_id.get();
                if (!id) return Outcome<PixelArea>::fail("Failed to capture area: no overlay has been opened");
                const auto frozen = overlay_picture(c.state);
                return capture_selection_pixels(desktop_of(c.platform), *id, crop, frozen.get());
            };
            analyze(c.state, request, *channel, options);
        },
        TaskLane::long_running)};
}

}  // namespace vistrel
