#pragma once
#include <utility>

namespace vistrel {

// Inner size of the viewer window for a picture: 128 px of margin, within 400x300 .. 1800x1200.
std::pair<double, double> viewer_window_size(double image_width, double image_height);

// The top-left corner of a window of that size centred on the point, kept on the screen's top-left.
std::pair<double, double> centred_on(double centre_x, double centre_y, double width, double height);

}  // namespace vistrel
