#pragma once
// Handing memory that the program no longer uses back to the system.

namespace vistrel {

// Returns the free pages that the allocator keeps for later (in every thread's arena) to the
// system, after a burst of large buffers such as screen pictures and their texts.
void release_free_memory();

}  // namespace vistrel
