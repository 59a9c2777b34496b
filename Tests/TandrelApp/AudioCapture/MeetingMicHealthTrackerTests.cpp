#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TandrelApp/AudioCapture/MeetingMicHealthTracker.hpp"

namespace tandrel {
namespace {

Date at(double seconds) { return dateFromSecondsSince1970(1'800'000'000 + seconds); }

std::vector<std::int16_t> loud(std::size_t count) { return std::vector<std::int16_t>(count, 8000); }
std::vector<std::int16_t> silent(std::size_t count) { return std::vector<std::int16_t>(count, 0); }

std::vector<std::string> reasons(const MeetingMicHealthSnapshot& snapshot) {
    std::vector<std::string> result;
    for (const MeetingMicHealthTransition& transition : snapshot.transitions) {
        result.push_back(transition.reason);
    }
    return result;
}

TEST(MeetingMicHealthTrackerTest, ActiveSystemAudioWithoutMicrophoneBuffersEntersCallbacksMissingOnceAtTheThreshold)
{
    MeetingMicHealthTracker tracker;
    // Quiet system audio (peak at most 0.01) is only counted.
    MeetingMicHealthSnapshot snapshot = tracker.noteSystemSamples(std::vector<std::int16_t>(16000, 300), at(0));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::waitingForAudio);
    EXPECT_EQ(snapshot.systemAudio.sampleCount, 16000);
    EXPECT_FALSE(snapshot.firstSystemAudioAt);

    snapshot = tracker.noteSystemSamples(loud(47999), at(1));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::waitingForAudio);
    snapshot = tracker.noteSystemSamples(loud(1), at(2));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::micCallbacksMissing);
    EXPECT_EQ(reasons(snapshot), (std::vector<std::string>{"system_audio_active_without_mic_callbacks"}));
    snapshot = tracker.noteSystemSamples(loud(48000), at(3));
    EXPECT_EQ(snapshot.transitions.size(), 1u);

    // The first microphone buffer with signal heals it; a second adds nothing.
    snapshot = tracker.noteRawMicSamples(loud(100), at(4));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::healthy);
    EXPECT_EQ(snapshot.transitions.back().reason, "raw_mic_signal_detected");
    EXPECT_EQ(tracker.noteRawMicSamples(loud(100), at(4.1)).transitions.size(), 2u);
}

TEST(MeetingMicHealthTrackerTest, ABufferHasSignalByPeakOrByItsShareOfNonZeroSamples)
{
    const struct {
        std::size_t zeros;
        bool hasSignal;
    } cases[] = {{999, false}, {998, true}};
    for (const auto& testCase : cases) {
        std::vector<std::int16_t> samples(1000, 0);
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(testCase.zeros), samples.end(), std::int16_t{1});
        MeetingMicHealthTracker tracker;
        const MeetingMicHealthSnapshot snapshot = tracker.noteRawMicSamples(samples, at(0));
        EXPECT_EQ(snapshot.state == MeetingMicHealthState::healthy, testCase.hasSignal) << testCase.zeros;
    }
    MeetingMicHealthTracker tracker;
    const MeetingMicHealthSnapshot empty = tracker.noteRawMicSamples({}, at(5));
    EXPECT_EQ(empty.state, MeetingMicHealthState::waitingForAudio);
    EXPECT_EQ(empty.lastRawMicCallbackAt, at(5));
    EXPECT_FALSE(empty.firstNonZeroMicAt);
}

TEST(MeetingMicHealthTrackerTest, AZeroMicrophoneWhileSystemAudioIsActiveEntersAllZeroAndOnlySignalClearsIt)
{
    MeetingMicHealthTracker tracker;
    tracker.noteRawMicSamples(silent(1600), at(0));
    tracker.noteSystemSamples(loud(40000), at(0.1));
    tracker.noteRawMicSamples(silent(1600), at(0.2));  // a zero buffer keeps the count
    MeetingMicHealthSnapshot snapshot = tracker.noteSystemSamples(loud(8000), at(0.3));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::micAllZeroWhileSystemActive);
    EXPECT_EQ(reasons(snapshot), (std::vector<std::string>{"system_audio_active_with_zero_mic"}));

    tracker.noteRawMicSamples(loud(1600), at(0.4));
    tracker.noteSystemSamples(loud(40000), at(0.5));
    snapshot = tracker.noteSystemSamples(loud(40000), at(0.6));  // recent signal: counters cleared
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::healthy);
}

TEST(MeetingMicHealthTrackerTest, SystemAudioFromOneSecondAfterTheLastMicrophoneBufferCountsAsStoppedCallbacks)
{
    MeetingMicHealthTracker tracker;
    tracker.noteRawMicSamples(loud(1600), at(0));
    EXPECT_EQ(tracker.noteSystemSamples(loud(47000), at(0.99)).state, MeetingMicHealthState::healthy);
    EXPECT_EQ(tracker.noteSystemSamples(loud(47999), at(1.0)).state, MeetingMicHealthState::healthy);
    const MeetingMicHealthSnapshot snapshot = tracker.noteSystemSamples(loud(1), at(1.1));
    EXPECT_EQ(snapshot.state, MeetingMicHealthState::micCallbacksMissing);
    EXPECT_EQ(snapshot.transitions.back().reason, "system_audio_active_after_mic_callbacks_stopped");
}

TEST(MeetingMicHealthTrackerTest, KeepsTheNewestThirtyTwoTransitions)
{
    MeetingMicHealthTracker tracker;
    for (int round = 0; round < 17; ++round) {
        tracker.noteRawMicSamples(loud(10), at(round * 10));
        tracker.noteRawMicSamples(silent(10), at(round * 10 + 0.5));
        tracker.noteSystemSamples(loud(48000), at(round * 10 + 0.6));
    }
    const MeetingMicHealthSnapshot snapshot = tracker.snapshot();
    ASSERT_EQ(snapshot.transitions.size(), 32u);
    EXPECT_EQ(snapshot.transitions.front().timestamp, at(10));  // the first two are gone
    EXPECT_EQ(snapshot.transitions.back().state, MeetingMicHealthState::micAllZeroWhileSystemActive);
}

TEST(MeetingMicHealthTrackerTest, TheSnapshotRoundTripsThroughJSONAndLeavesUnsetDatesOut)
{
    const MeetingMicHealthSnapshot::DateCoding seconds{
        [](Date date) { return nlohmann::json(secondsSince1970(date)); },
        [](const nlohmann::json& json) { return dateFromSecondsSince1970(json.get<double>()); }};
    MeetingMicHealthTracker fresh;
    const nlohmann::json empty = fresh.snapshot().toJSON(seconds);
    EXPECT_EQ(empty.at("rawMic").at("rms"), 0.0);
    EXPECT_FALSE(empty.contains("firstRawMicCallbackAt"));
    EXPECT_EQ(MeetingMicHealthSnapshot::fromJSON(empty, seconds), fresh.snapshot());

    MeetingMicHealthTracker tracker;
    tracker.noteSystemSamples(loud(48000), at(1));
    tracker.noteRawMicSamples(loud(160), at(2));
    const MeetingMicHealthSnapshot snapshot = tracker.snapshot();
    const nlohmann::json json = snapshot.toJSON(seconds);
    EXPECT_EQ(json.at("state"), "healthy");
    EXPECT_EQ(MeetingMicHealthSnapshot::fromJSON(json, seconds), snapshot);

    nlohmann::json withoutTransitions = json;
    withoutTransitions.erase("transitions");
    EXPECT_THROW(MeetingMicHealthSnapshot::fromJSON(withoutTransitions, seconds), nlohmann::json::exception);
}

}  // namespace
}  // namespace tandrel
