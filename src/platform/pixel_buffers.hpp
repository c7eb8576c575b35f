#pragma once
// The large pixel buffers that every whole-display capture needs. A fresh buffer of tens of megabytes
// costs a page fault per 4 KB page on first touch, more than the capture itself: these are backed by
// huge pages where the kernel allows, and freed with the picture (nothing is kept while idle).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel {

// A buffer of exactly `bytes` zeroed bytes.
std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes);

}  // namespace vistrel
