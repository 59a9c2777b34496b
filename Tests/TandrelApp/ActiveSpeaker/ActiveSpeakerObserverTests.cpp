#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerObserver.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::blockingWait;

// Answers each sample with the next scripted name and counts the samples.
class ScriptedSampler {
public:
    explicit ScriptedSampler(std::deque<std::optional<std::string>> names) : names_(std::move(names)) {}

    ActiveSpeakerObserver::Sampler sampler() {
        return [this]() -> Task<std::optional<std::string>> {
            std::optional<std::string> name;
            {
                std::lock_guard guard(lock_);
                if (!names_.empty()) {
                    name = names_.front();
                    names_.pop_front();
                }
                ++calls_;
            }
            changed_.notify_all();
            co_return name;
        };
    }
    int calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::optional<std::string>> names_;
    int calls_ = 0;
};

// Waits until the loop sleeps on the clock: the sample before it has been recorded.
void waitForSleep(ManualClock& clock) {
    for (int attempt = 0; attempt < 4000 && clock.pendingTimerCount() == 0; ++attempt) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(clock.pendingTimerCount(), 1u);
}

struct ObserverFixture : ::testing::Test {
    ManualClock clock{ManualClock::WallTime{std::chrono::seconds(1'000'000)}};
    const Date start = dateFromSecondsSince1970(1'000'000 - 5);  // the recording began 5 s ago
    std::shared_ptr<ActiveSpeakerObserver> observer = ActiveSpeakerObserver::make(clock);
    Executor& pool = BackgroundPool::shared();

    std::vector<ActiveSpeakerUIEvent> drain() { return blockingWait(observer->stopAndDrain(), pool); }
};

TEST_F(ObserverFixture, SamplesOnceASecondWithTheTimeSinceTheRecordingStartedAndDropsSamplesWhilePaused) {
    ScriptedSampler script({"Alice Smith", "  Bob Jones\n", std::nullopt, "Carol White", "Dana Grey"});
    blockingWait(observer->begin(start, 0.5, script.sampler()), pool);
    blockingWait(observer->begin(start, 0.5, script.sampler()), pool);  // a second begin starts no loop
    waitForSleep(clock);
    EXPECT_EQ(script.calls(), 1);
    clock.advance(500ms);  // an interval of 0.5 s still sleeps a whole second
    EXPECT_EQ(script.calls(), 1);
    clock.advance(500ms);
    waitForSleep(clock);
    clock.advance(1s);
    waitForSleep(clock);  // the absent name is not recorded
    blockingWait(observer->pause(), pool);
    clock.advance(1s);
    waitForSleep(clock);  // Carol White is dropped while paused
    blockingWait(observer->resume(), pool);
    clock.advance(1s);
    waitForSleep(clock);
    EXPECT_EQ(script.calls(), 5);

    const auto events = drain();
    const std::vector<ActiveSpeakerUIEvent> expected{{5, "Alice Smith"}, {6, "Bob Jones"}, {9, "Dana Grey"}};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(blockingWait(observer->isRunning(), pool));
    // The loop has ended: time passing takes no more samples, and the events stay for a second drain.
    clock.advance(5s);
    EXPECT_EQ(script.calls(), 5);
    EXPECT_EQ(drain(), expected);
}

TEST_F(ObserverFixture, KeepsOnlyTheNewestEventsAndDrainsEmptyWithoutALoop) {
    EXPECT_TRUE(drain().empty());
    auto small = ActiveSpeakerObserver::make(clock, 3);
    for (int second = 0; second < 5; ++second) {
        blockingWait(small->record("Name " + std::string(1, static_cast<char>('A' + second)), second), pool);
    }
    blockingWait(small->record("   ", 9), pool);
    const auto events = blockingWait(small->stopAndDrain(), pool);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.front().name, "Name C");
    EXPECT_EQ(events.back().name, "Name E");
}

}  // namespace
}  // namespace tandrel
