#include "platform/pixel_buffers.hpp"

#include "util/memory.hpp"

namespace vistrel {

std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    // A smaller block may come from the allocator's heap, which must not be advised as a whole.
    if (bytes < kHugePageBytes) {
        out.resize(bytes);
        return out;
    }
    out.reserve(bytes + kHugePageBytes);  // mapped, not yet touched
    map_with_huge_pages(out.data(), out.capacity(), bytes);
    out.resize(bytes);
    return out;
}

}  // namespace vistrel
