#include "Platform/System/PhysicalMemory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace tandrel::platform {

std::uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t residentMemoryBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!(statm >> sizePages >> residentPages) || pageSize <= 0) {
        return 0;
    }
    return residentPages * static_cast<std::uint64_t>(pageSize);
}

void returnFreedHeapToSystem() { static_cast<void>(::malloc_trim(0)); }

}  // namespace tandrel::platform
