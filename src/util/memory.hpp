#pragma once
// Handing memory that the program no longer uses back to the system.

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

}  // namespace vistrel
