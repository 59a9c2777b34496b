#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "MeetingPolicyKit/Speakers/ActiveSpeakerFusion.hpp"
#include "Platform/Accessibility/AccessibilityTree.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// Each read of the meeting application waits at most this long; one that times out ends reading
// that application for the sample.
constexpr std::chrono::milliseconds speakerReadTimeout{500};

// One sample off the observer's queue: the accessibility walk blocks.
Task<std::optional<std::string>> sampleFrontmostSpeaker(
    std::function<std::optional<ActiveSpeakerAXProbe::FrontmostApplication>()> frontmost) {
    co_await BackgroundPool::shared().schedule();
    if (!frontmost) {
        co_return std::nullopt;
    }
    const auto application = frontmost();
    if (!application) {
        co_return std::nullopt;
    }
    const auto tree = platform::connectAccessibilityTree(speakerReadTimeout);
    co_return ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), tree.get(), application).name;
}

}  // namespace

Task<void> MeetingSession::startActiveSpeakerObserverIfEnabled() {
    if (!config_.enableActiveSpeakerCapture) {
        co_return;
    }
    std::optional<Date> startTime;
    chunkRotationQueue_.sync([&] {
        if (isRecording_) {
            startTime = startTime_;
        }
    });
    if (!startTime) {
        co_return;
    }
    ActiveSpeakerObserver::Sampler sampler = activeSpeakerSamplerOverride;
    if (!sampler) {
        sampler = [frontmost = frontmostApplicationProvider] { return sampleFrontmostSpeaker(frontmost); };
    }
    co_await activeSpeakerObserver_->begin(*startTime, 1.0, std::move(sampler));
}

Task<std::vector<SpeakerNameSuggestion>> MeetingSession::drainActiveSpeakerSuggestions(
    std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments) {
    if (!config_.enableActiveSpeakerCapture) {
        co_return std::vector<SpeakerNameSuggestion>{};
    }
    drainedActiveSpeakerEvents_ = co_await activeSpeakerObserver_->stopAndDrain();
    const auto eventCount = static_cast<std::int64_t>(drainedActiveSpeakerEvents_.size());
    if (!drainedActiveSpeakerEvents_.empty() && diarizationSegments && !diarizationSegments->empty()) {
        std::vector<SpeakerTurn> turns;
        turns.reserve(diarizationSegments->size());
        for (const auto& segment : *diarizationSegments) {
            turns.push_back({segment.speakerId, segment.startTime, segment.endTime});
        }
        auto suggestions = ActiveSpeakerFusion::suggestions(drainedActiveSpeakerEvents_, turns, {3, 20.0, 0.7, 1.0});
        Log::meeting().publicNotice("active_speaker_fusion_completed",
                                    {LogPublicField::count("events", eventCount),
                                     LogPublicField::count("turns", static_cast<std::int64_t>(turns.size())),
                                     LogPublicField::count("suggestions", static_cast<std::int64_t>(suggestions.size()))});
        co_return suggestions;
    }
    Log::meeting().publicNotice("active_speaker_fusion_skipped",
                                {LogPublicField::count("events", eventCount),
                                 LogPublicField::flag("has_diarization", diarizationSegments.has_value())});
    co_return std::vector<SpeakerNameSuggestion>{};
}

}  // namespace tandrel
