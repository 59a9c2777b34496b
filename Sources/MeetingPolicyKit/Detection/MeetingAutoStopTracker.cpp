#include "MeetingPolicyKit/Detection/MeetingAutoStopTracker.hpp"

#include "MeetingPolicyKit/Detection/MeetingAutoStopPolicy.hpp"

#include <utility>

namespace tandrel {

namespace {

using Evidence = MeetingCandidate::Evidence;

bool showsMediaEvidence(const MeetingCandidate& candidate) {
    return candidate.hasEvidence(Evidence::audioInputProcess) || candidate.hasEvidence(Evidence::micActive) ||
           candidate.hasEvidence(Evidence::cameraActive);
}

}  // namespace

void MeetingAutoStopTracker::arm(std::optional<MeetingAutoStopSource> source) {
    *this = MeetingAutoStopTracker();
    source_ = std::move(source);
}

void MeetingAutoStopTracker::disarm() { arm(std::nullopt); }

void MeetingAutoStopTracker::observeBeforeRecordingStarted(const std::optional<MeetingCandidate>& candidate,
                                                           const MeetingAutoStopSignalContext& context) {
    if (!source_ || !candidate || !MeetingAutoStopPolicy::matches(*candidate, *source_)) {
        return;
    }
    source_ = source_->refined(*candidate);
    observedBeforeRecordingStarted_ = true;
    if (MeetingAutoStopPolicy::sourceHoldsMedia(*source_, context)) {
        sawSourceHoldingMedia_ = true;
    }
}

void MeetingAutoStopTracker::markRecordingStarted(DetectionDate now) {
    if (observedBeforeRecordingStarted_ && !lastSeenAt_) {
        lastSeenAt_ = now;
        observedBeforeRecordingStarted_ = false;
    }
}

MeetingAutoStopVerdict MeetingAutoStopTracker::observe(const std::optional<MeetingCandidate>& candidate,
                                                       const MeetingAutoStopSignalContext& context, DetectionDate now,
                                                       double gracePeriod, std::int64_t minConsecutiveMisses,
                                                       std::int64_t fastMinConsecutiveMisses,
                                                       double fastConfirmationWindow) {
    if (!source_) {
        return MeetingAutoStopVerdict::keepRecording();
    }

    if (candidate && MeetingAutoStopPolicy::matches(*candidate, *source_)) {
        source_ = source_->refined(*candidate);
        lastSeenAt_ = now;
        const bool holdsMediaNow = MeetingAutoStopPolicy::sourceHoldsMedia(*source_, context);
        if (holdsMediaNow) {
            sawSourceHoldingMedia_ = true;
        }
        // The meeting is still visible but its media is gone: look for a confirmed end, and
        // leave the miss run as it is.
        if (!holdsMediaNow && !showsMediaEvidence(*candidate) && sawSourceHoldingMedia_) {
            if (const auto signal = MeetingAutoStopPolicy::endSignal(*source_, context, true)) {
                if (auto verdict = accumulateEndSignal(*signal, now, fastMinConsecutiveMisses, fastConfirmationWindow)) {
                    return *verdict;
                }
            }
            return awaitingOrKeepRecording();
        }
        resetRuns();
        return MeetingAutoStopVerdict::keepRecording();
    }

    // Another application capturing audio for a meeting is no sign that this meeting ended.
    if (candidate && candidate->hasEvidence(Evidence::audioInputProcess)) {
        lastSeenAt_ = now;
        resetRuns();
        return MeetingAutoStopVerdict::keepRecording();
    }

    // A miss; nothing counts before the meeting has been seen once.
    if (!lastSeenAt_) {
        return MeetingAutoStopVerdict::keepRecording();
    }
    const DetectionDate firstMiss = firstMissAt_.value_or(now);
    firstMissAt_ = firstMiss;
    consecutiveMisses_ += 1;

    if (const auto signal = MeetingAutoStopPolicy::endSignal(*source_, context, sawSourceHoldingMedia_)) {
        if (auto verdict = accumulateEndSignal(*signal, now, fastMinConsecutiveMisses, fastConfirmationWindow)) {
            return *verdict;
        }
    } else if (MeetingAutoStopPolicy::sourceHoldsMedia(*source_, context)) {
        // The application holds media again; stale attribution alone leaves the run as it is.
        resetEndSignalRun();
    }

    if (consecutiveMisses_ >= minConsecutiveMisses && secondsBetween(firstMiss, now) >= gracePeriod) {
        return MeetingAutoStopVerdict::stop(MeetingAutoStopStopReason::sustainedAbsence());
    }
    return awaitingOrKeepRecording();
}

std::optional<MeetingAutoStopVerdict> MeetingAutoStopTracker::accumulateEndSignal(
    MeetingAutoStopEndSignal signal, DetectionDate now, std::int64_t fastMinConsecutiveMisses,
    double fastConfirmationWindow) {
    const DetectionDate firstEnd = firstEndSignalAt_.value_or(now);
    firstEndSignalAt_ = firstEnd;
    consecutiveEndSignalMisses_ += 1;
    lastEndSignal_ = signal;  // a different signal continues the run
    if (consecutiveEndSignalMisses_ >= fastMinConsecutiveMisses &&
        secondsBetween(firstEnd, now) >= fastConfirmationWindow) {
        return MeetingAutoStopVerdict::stop(MeetingAutoStopStopReason::confirmedEnd(signal));
    }
    return std::nullopt;
}

void MeetingAutoStopTracker::resetRuns() {
    firstMissAt_.reset();
    consecutiveMisses_ = 0;
    resetEndSignalRun();
}

void MeetingAutoStopTracker::resetEndSignalRun() {
    firstEndSignalAt_.reset();
    consecutiveEndSignalMisses_ = 0;
    lastEndSignal_.reset();
}

MeetingAutoStopVerdict MeetingAutoStopTracker::awaitingOrKeepRecording() const {
    if (lastEndSignal_ && firstEndSignalAt_) {
        return MeetingAutoStopVerdict::awaitingEndConfirmation(*lastEndSignal_);
    }
    return MeetingAutoStopVerdict::keepRecording();
}

}  // namespace tandrel
