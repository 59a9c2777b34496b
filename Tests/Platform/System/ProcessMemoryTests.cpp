#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/System/PhysicalMemory.hpp"

namespace tandrel::platform {
namespace {

// Many small blocks come from the heap itself, not from their own mappings; a block kept after
// them stops the heap from shrinking at its top, so only trimming returns the freed pages.
TEST(ProcessMemory, FreedHeapGoesBackToTheSystemWhenAsked)
{
#if defined(TANDREL_SANITIZED_BUILD) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in its own quarantine, out of malloc_trim's reach";
#endif
    constexpr std::size_t blockBytes = 4096;
    constexpr std::size_t blockCount = 64 * 1024 * 1024 / blockBytes;
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(blockCount);
    for (std::size_t index = 0; index < blockCount; ++index) {
        blocks.push_back(std::make_unique<char[]>(blockBytes));
        blocks.back()[0] = 1;
        blocks.back()[blockBytes - 1] = 1;
    }
    const auto keeper = std::make_unique<char[]>(blockBytes);
    keeper[0] = 1;
    blocks.clear();
    blocks.shrink_to_fit();
    const std::uint64_t beforeTrim = residentMemoryBytes();
    returnFreedHeapToSystem();
    const std::uint64_t afterTrim = residentMemoryBytes();
    ASSERT_GT(beforeTrim, 0u);
    EXPECT_LT(afterTrim + 32 * 1024 * 1024, beforeTrim);
}

}  // namespace
}  // namespace tandrel::platform
