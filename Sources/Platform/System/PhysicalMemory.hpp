#pragma once

#include <cstdint>

namespace tandrel::platform {

// The machine's physical memory in bytes (sysconf pages times page size); 0 when the system
// does not tell. Any thread.
std::uint64_t physicalMemoryBytes();

}  // namespace tandrel::platform
