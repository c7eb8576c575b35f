#include "platform/pixel_buffers.hpp"

#include <mutex>

namespace vistrel {
namespace {

constexpr std::size_t kKept = 2;

std::mutex g_mutex;
std::vector<std::vector<std::uint8_t>> g_kept;

}  // namespace

std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lock(g_mutex);
        // The smallest kept buffer that holds `bytes`, else the largest one (grown below).
        std::size_t pick = g_kept.size();
        for (std::size_t i = 0; i < g_kept.size(); ++i) {
            std::size_t cap = g_kept[i].capacity();
            if (pick == g_kept.size()) pick = i;
            else if (cap >= bytes && (g_kept[pick].capacity() < bytes || cap < g_kept[pick].capacity())) pick = i;
            else if (g_kept[pick].capacity() < bytes && cap > g_kept[pick].capacity()) pick = i;
        }
        if (pick < g_kept.size()) {
            out = std::move(g_kept[pick]);
            g_kept.erase(g_kept.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }
    if (out.capacity() < bytes) {
        out = std::vector<std::uint8_t>();
        out.reserve(bytes);
    }
    out.resize(bytes);  // zero-fills only bytes past the buffer's previous size
    return out;
}

void give_back_pixel_buffer(std::vector<std::uint8_t>&& buffer) {
    if (buffer.capacity() == 0) return;
    std::vector<std::uint8_t> dropped;  // freed outside the lock
    std::lock_guard lock(g_mutex);
    if (g_kept.size() >= kKept) {
        dropped = std::move(g_kept.front());
        g_kept.erase(g_kept.begin());
    }
    g_kept.push_back(std::move(buffer));
}

}  // namespace vistrel
