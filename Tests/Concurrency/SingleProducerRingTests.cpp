#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "Concurrency/SingleProducerRing.hpp"

namespace tandrel {
namespace {

TEST(SingleProducerRingTest, IndicesAndSpansFollowEachWriteAndReadAcrossTheWrap)
{
    SingleProducerRing<int> ring(5);
    const std::array<int, 3> first{1, 2, 3};
    EXPECT_EQ(ring.write(first), 3u);
    EXPECT_EQ(ring.writeIndex(), 3u);
    EXPECT_EQ(ring.readable().size(), 3u);
    EXPECT_EQ(ring.writable().size(), 2u);

    std::array<int, 2> out{};
    EXPECT_EQ(ring.read(out), 2u);
    EXPECT_EQ(out, (std::array<int, 2>{1, 2}));
    EXPECT_EQ(ring.readIndex(), 2u);

    // Four free places: two before the end, two at the start.
    const SingleProducerRing<int>::Spans free = ring.writable();
    EXPECT_EQ(free.first.size(), 2u);
    EXPECT_EQ(free.second.size(), 2u);

    // Only four of five fit; the fifth is refused, not overwritten.
    const std::array<int, 5> second{4, 5, 6, 7, 8};
    EXPECT_EQ(ring.write(second), 4u);
    EXPECT_EQ(ring.writeIndex(), 7u);
    EXPECT_EQ(ring.writable().size(), 0u);

    const SingleProducerRing<int>::Spans filled = ring.readable();
    EXPECT_EQ(filled.first.size(), 3u);
    EXPECT_EQ(filled.second.size(), 2u);
    std::array<int, 8> rest{};
    EXPECT_EQ(ring.read(rest), 5u);
    EXPECT_EQ((std::vector<int>(rest.begin(), rest.begin() + 5)), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(ring.readIndex(), 7u);
    EXPECT_EQ(ring.readable().size(), 0u);
}

TEST(SingleProducerRingTest, AConsumerThreadReadsTheProducersSequenceInOrderWithoutLoss)
{
    SingleProducerRing<std::uint32_t> ring(61);
    constexpr std::uint32_t total = 200000;
    std::thread producer([&] {
        std::uint32_t next = 0;
        std::array<std::uint32_t, 17> block{};
        while (next < total) {
            std::size_t count = 0;
            for (; count < block.size() && next + count < total; ++count) {
                block[count] = next + static_cast<std::uint32_t>(count);
            }
            const std::size_t written = ring.write(std::span<const std::uint32_t>(block.data(), count));
            next += static_cast<std::uint32_t>(written);
            if (written == 0) {
                std::this_thread::yield();
            }
        }
    });
    std::uint32_t expected = 0;
    bool inOrder = true;
    std::array<std::uint32_t, 23> out{};
    while (expected < total) {
        const std::size_t count = ring.read(out);
        for (std::size_t index = 0; index < count; ++index) {
            inOrder = inOrder && out[index] == expected;
            ++expected;
        }
        if (count == 0) {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.readIndex(), total);
}

}  // namespace
}  // namespace tandrel
