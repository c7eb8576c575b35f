#pragma once
// Reuse of the large pixel buffers that every whole-display capture needs. A fresh buffer of tens of
// megabytes costs a page fault per page on first touch, more than the capture itself; a buffer that
// was handed back after encoding is already mapped and is handed out again.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel {

// A buffer of exactly `bytes` bytes (contents unspecified), reused when one was given back.
std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes);

// Keeps `buffer` for a later take_pixel_buffer (only the most recent few are kept).
void give_back_pixel_buffer(std::vector<std::uint8_t>&& buffer);

}  // namespace vistrel
