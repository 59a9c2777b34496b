// Clips played on the private sound server of scripts/with-test-services.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "Platform/Sound/SoundClipPlayer.hpp"

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;

class ClipOutcome {
public:
    SoundClipPlayer::Finished recorder()
    {
        return [this](SoundClipPlayer::Outcome outcome) {
            std::lock_guard lock(mutex_);
            outcome_ = outcome;
            changed_.notify_all();
        };
    }
    std::optional<SoundClipPlayer::Outcome> wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return outcome_.has_value(); });
        return outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<SoundClipPlayer::Outcome> outcome_;
};

TEST(SoundClipPlayerTest, AClipIsDrainedByTheServerAndAStopEndsALongOneEarly)
{
    ClipOutcome shortClip;
    SoundClipPlayer player("SoundClipPlayerTests", std::vector<float>(2400, 0.1F), 48000, shortClip.recorder());
    EXPECT_EQ(shortClip.wait(), SoundClipPlayer::Outcome::played);

    ClipOutcome longClip;
    const auto started = std::chrono::steady_clock::now();
    SoundClipPlayer longPlayer("SoundClipPlayerTests", std::vector<float>(48000 * 60, 0.1F), 48000, longClip.recorder());
    longPlayer.stop();
    EXPECT_EQ(longClip.wait(), SoundClipPlayer::Outcome::stopped);
    // A minute of samples; the stop came long before the end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
}  // namespace tandrel::platform
