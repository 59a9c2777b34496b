#pragma once

#include <cstdint>

namespace tandrel::platform {

// The machine's physical memory in bytes (sysconf pages times page size); 0 when the system
// does not tell. Any thread.
std::uint64_t physicalMemoryBytes();

// The resident memory of this process in bytes (/proc/self/statm); 0 when the system does not tell.
std::uint64_t residentMemoryBytes();

}  // namespace tandrel::platform
