#pragma once

#include <cstdint>

namespace tandrel::platform {

// The machine's physical memory in bytes (sysconf pages times page size); 0 when the system
// does not tell. Any thread.
std::uint64_t physicalMemoryBytes();

// The resident memory of this process in bytes (/proc/self/statm); 0 when the system does not tell.
std::uint64_t residentMemoryBytes();

// Hands the heap's free pages back to the system (malloc_trim): after a burst of short-lived
// allocations, such as opening a large library, the process keeps only what it still uses. Any thread.
void returnFreedHeapToSystem();

}  // namespace tandrel::platform
