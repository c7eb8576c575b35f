#include "platform/pixel_buffers.hpp"

#include "util/memory.hpp"

namespace vistrel {
namespace {

// Below this the allocator serves the block from its heap, which must not be advised as a whole.
constexpr std::size_t kHugeEnough = std::size_t(2) << 20;

}  // namespace

std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    if (bytes < kHugeEnough) {
        out.resize(bytes);
        return out;
    }
    out.reserve(bytes + kHugePageBytes);  // mapped, not yet touched
    map_with_huge_pages(out.data(), out.capacity(), bytes);
    out.resize(bytes);
    return out;
}

}  // namespace vistrel
