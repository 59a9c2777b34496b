#include "TandrelApp/MeetingSession/MeetingChunkCollector.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/TaskCancellation.hpp"

namespace tandrel {
namespace {

MeetingChunkCollector::ChunkTask finished(std::vector<SpeechSegment> segments) { co_return segments; }

// A chunk still transcribing until `release` is set.
MeetingChunkCollector::ChunkTask transcribing(std::atomic<bool>* release, std::vector<SpeechSegment> segments) {
    while (!release->load()) {
        if (isCancelled()) {
            co_return std::vector<SpeechSegment>{};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    co_return segments;
}

TEST(MeetingChunkCollector, TheDrainAwaitsChunksStillTranscribingAndSortsByStartThenText) {
    MeetingChunkCollector collector;
    const auto retired = collector.add(finished({}));
    ASSERT_TRUE(retired.registered);
    EXPECT_TRUE(collector.retire(retired.retireID, {{4, 5, "late"}, {1, 2, "b"}}));

    std::atomic<bool> release = false;
    auto first = transcribing(&release, {{1, 1.5, "a"}, {3, 4, "c"}});
    auto second = transcribing(&release, {{0, 1, "z"}});
    first.startDetached(BackgroundPool::shared());
    second.startDetached(BackgroundPool::shared());
    ASSERT_TRUE(collector.add(first).registered);
    const auto secondRegistration = collector.add(second);
    ASSERT_TRUE(secondRegistration.registered);

    auto drain = collector.closeAndDrainSortedSegments();
    release = true;
    const auto segments = testing::blockingWait(drain, BackgroundPool::shared());
    EXPECT_EQ(segments, (std::vector<SpeechSegment>{{0, 1, "z"}, {1, 1.5, "a"}, {1, 2, "b"}, {3, 4, "c"}, {4, 5, "late"}}));
    // Closed: the late retirement of a drained chunk is refused, so its segments count once.
    EXPECT_FALSE(collector.retire(secondRegistration.retireID, {{0, 1, "z"}}));
    EXPECT_FALSE(collector.add(finished({})).registered);
}

TEST(MeetingChunkCollector, CancelAllStopsTheChunksAndRefusesTheirRetirement) {
    MeetingChunkCollector collector;
    std::atomic<bool> release = false;
    auto chunk = transcribing(&release, {{0, 1, "never"}});
    chunk.startDetached(BackgroundPool::shared());
    const auto registration = collector.add(chunk);
    collector.cancelAll();
    const auto segments = testing::blockingWait(chunk, BackgroundPool::shared());
    EXPECT_TRUE(segments.empty());
    EXPECT_FALSE(collector.retire(registration.retireID, {{0, 1, "never"}}));
    EXPECT_TRUE(collector.isClosed());
}

}  // namespace
}  // namespace tandrel
