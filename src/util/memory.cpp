#include "util/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace vistrel {

void configure_allocator() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void map_with_huge_pages(void* block, std::size_t reserved, std::size_t used) {
#if defined(MADV_HUGEPAGE)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // From the page that holds the block's start: the allocator's header sits on the mapping's
    // first page, just before the block.
    auto first = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(block) + reserved) & ~(page - 1);
    if (end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // hints: failures are harmless
    prefault_for_writing(reinterpret_cast<void*>(first), std::min<std::uintptr_t>(end - first, used + page));
#else
    (void)block;
    (void)reserved;
    (void)used;
#endif
}

void prefault_for_writing(void* start, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    madvise(start, bytes, MADV_POPULATE_WRITE);  // older kernels refuse it: the pages fault in as used
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace vistrel
