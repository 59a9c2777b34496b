#include <algorithm>
#include <chrono>
#include <utility>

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

Task<void> MeetingSession::startLiveSpeakerDiarizerIfEnabled() {
    if (!config_.liveSpeakerLabels) {
        co_return;
    }
    std::shared_ptr<LiveSpeakerDiarizer> diarizer;
    chunkRotationQueue_.sync([&] {
        if (!isRecording_) {
            return;
        }
        // It starts where the system time line stands, so its turns and the chunks agree.
        const std::int64_t position = systemChunkTimingTracker_.currentChunkStartSampleIndex.value_or(0) +
                                      systemChunkTimingTracker_.currentChunkSampleCount;
        diarizer = LiveSpeakerDiarizer::make(position);
        std::lock_guard guard(liveSpeakerDiarizerLock_);
        liveSpeakerDiarizer_ = diarizer;
    });
    if (diarizer) {
        co_await diarizer->start(liveSpeakerDiarizerLoader);
    }
}

std::shared_ptr<LiveSpeakerDiarizer> MeetingSession::liveSpeakerDiarizer() const {
    std::lock_guard guard(liveSpeakerDiarizerLock_);
    return liveSpeakerDiarizer_;
}

void MeetingSession::endLiveSpeakerDiarizer() {
    std::shared_ptr<LiveSpeakerDiarizer> diarizer;
    {
        std::lock_guard guard(liveSpeakerDiarizerLock_);
        diarizer = std::exchange(liveSpeakerDiarizer_, nullptr);
    }
    if (diarizer) {
        diarizer->finish();
    }
}

std::string MeetingSession::provisionalSystemLabel(const std::vector<SpeechSegment>& segments) const {
    const auto diarizer = liveSpeakerDiarizer();
    if (!config_.liveSpeakerLabels || !diarizer || segments.empty()) {
        return "Others";
    }
    const double start = segments.front().start;
    const double end = std::ranges::max(segments, {}, &SpeechSegment::end).end;
    LiveSpeakerLabeler labeler;
    {
        std::lock_guard guard(diarizer->labelerLock);
        labeler = diarizer->labeler;
    }
    return labeler.label(start, end).displayText("Others");
}

}  // namespace tandrel
