#include "TandrelApp/MeetingSession/StreamingVadController.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

// One probability per 512-sample frame, read from the samples' first value; a negative first
// value makes the model fail on the block.
class ScriptedStream final : public SpeechProbabilityStream {
public:
    std::vector<float> process(std::span<const float> samples) override {
        if (!samples.empty() && samples[0] < 0) {
            throw std::runtime_error("model failed");
        }
        std::vector<float> probabilities;
        for (std::size_t index = 0; index + 512 <= samples.size(); index += 512) {
            probabilities.push_back(samples[index]);
        }
        return probabilities;
    }
};

// Frames of the given probabilities for the given seconds each, fed in one go; the times (in
// seconds of audio) at which the controller announced a boundary, the first one at start excluded.
std::vector<double> boundaries(const std::vector<std::pair<float, double>>& script) {
    auto controller = StreamingVadController::make(std::make_unique<ScriptedStream>());
    std::mutex lock;
    std::vector<double> times;
    double now = 0;
    bool started = false;
    controller->onSpeechProbability = [&](float) { now += StreamingVadController::frameSeconds; };
    controller->onChunkBoundary = [&] {
        std::lock_guard guard(lock);
        if (started) {
            times.push_back(std::round(now * 1000) / 1000);
        }
        started = true;
    };
    controller->start();
    for (const auto& [probability, seconds] : script) {
        const auto frames = static_cast<std::size_t>(std::lround(seconds / StreamingVadController::frameSeconds));
        controller->processAudio(std::vector<float>(frames * 512, probability));
    }
    controller->drain();
    std::lock_guard guard(lock);
    return times;
}

double frames(int count) { return std::round(count * StreamingVadController::frameSeconds * 1000) / 1000; }

TEST(StreamingVadController, EndsChunksAtPausesOnceTheyAreLongEnough) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, double>> script;
        std::vector<double> expected;
    };
    const std::vector<Case> cases{
        // Speech ends ~10 frames (0.3 s) into the pause.
        {"a pause after 3.2 s of speech", {{0.9f, frames(100)}, {0.1f, frames(40)}}, {frames(110)}},
        {"a pause before 3 s has passed cuts nothing", {{0.9f, frames(60)}, {0.1f, frames(20)}}, {}},
        // Continuous speech: armed at the first frame past 5 s, cut 2 s later by the grace.
        {"uninterrupted speech is cut by the grace", {{0.9f, frames(250)}}, {frames(220)}},
        // Armed at 5 s during speech, cut at the first quiet frame.
        {"an armed chunk ends at the first quiet frame",
         {{0.9f, frames(170)}, {0.3f, frames(1)}, {0.9f, frames(60)}},
         {frames(171)}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(boundaries(item.script), item.expected);
    }
}

TEST(StreamingVadController, StopAnnouncesAFinalBoundaryAndDropsWhatComesAfter) {
    auto controller = StreamingVadController::make(std::make_unique<ScriptedStream>());
    std::atomic<int> announced = 0;
    std::atomic<int> frames = 0;
    controller->onChunkBoundary = [&] { ++announced; };
    controller->onSpeechProbability = [&](float) { ++frames; };
    controller->start();
    controller->processAudio(std::vector<float>(512 * 3, 0.9f));
    controller->drain();
    controller->stop();
    controller->stop();
    controller->processAudio(std::vector<float>(512 * 3, 0.9f));
    controller->drain();
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(frames, 3);
}

TEST(StreamingVadController, LogsWhyItCutsAndSkipsBlocksTheModelFailsOn) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, double>> script;
        std::vector<double> expected;
        std::vector<const char*> logged;
    };
    const std::vector<Case> cases{
        {"a pause", {{0.9f, frames(100)}, {0.1f, frames(40)}}, {frames(110)}, {"chunk_rotation_requested", "speech_end"}},
        {"a quiet frame after arming",
         {{0.9f, frames(170)}, {0.3f, frames(1)}, {0.9f, frames(10)}},
         {frames(171)},
         {"chunk_rotation_requested", "forced_gap"}},
        {"the grace runs out", {{0.9f, frames(250)}}, {frames(220)}, {"max_chunk_duration_hard_cap_reached_forcing_rotation"}},
        // The failed block counts no audio time; the blocks after it are still processed.
        {"a failing block", {{0.9f, frames(60)}, {-1.0f, frames(50)}, {0.9f, frames(40)}, {0.1f, frames(40)}},
         {frames(110)},
         {"streaming_chunk_failed", "speech_end"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        testing::StandardErrorCapture capture;
        const std::vector<double> cuts = boundaries(item.script);
        const std::string logged = capture.finish();
        EXPECT_EQ(cuts, item.expected);
        for (const char* text : item.logged) {
            EXPECT_NE(logged.find(text), std::string::npos) << text << " in " << logged;
        }
    }
}

}  // namespace
}  // namespace tandrel
