#pragma once
// Handing memory that the program no longer uses back to the system.

#include <cstddef>

namespace vistrel {

// Sets the allocator up for a program that handles a few large pictures in bursts and then waits:
// one arena for all threads, so that release_free_memory can give every freed page back (the pages
// of other threads' arenas stay), and blocks of a megabyte and more (screen pictures, their PNG and
// base64 texts) mapped apart and unmapped when freed, instead of the allocator's own threshold that
// rises after the first such block and keeps later ones. Call at start, before any thread.
void configure_allocator();

// Returns the free pages that the allocator keeps for later (in every thread's arena) to the
// system, after a burst of large buffers such as screen pictures and their texts.
void release_free_memory();

// Maps the first `used` bytes of a block the allocator mapped apart (a megabyte and more) in one
// call, with huge pages wherever a whole one fits in its `reserved` bytes. A screen picture of tens
// of megabytes written into fresh memory otherwise takes a page fault per 4 KB page on first touch,
// which costs more than the copy itself. Reserving one huge page more than used lets every huge
// page the block touches lie whole inside it.
void map_with_huge_pages(void* block, std::size_t reserved, std::size_t used);
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Maps every page of [start, start + bytes) for writing in one call, instead of one fault per page
// at first touch. For memory that another process writes first (a segment shared with the display
// server), where the faults would land in that process one by one.
void prefault_for_writing(void* start, std::size_t bytes);

}  // namespace vistrel
