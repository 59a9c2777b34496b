#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopEndSignal.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopVerdict.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <cstdint>
#include <optional>

namespace tandrel {

// The auto-stop state of one recording. A recording stops by itself after sustained absence of
// its meeting (enough consecutive misses over the grace period) or, faster, on a confirmed end
// signal (enough consecutive observations of it over the confirmation window).
// A plain value; its one owner serialises every call.
class MeetingAutoStopTracker {
public:
    MeetingAutoStopTracker() = default;

    bool isArmed() const noexcept { return source_.has_value(); }

    // Starts tracking `source` from scratch; an absent source leaves the tracker disarmed.
    void arm(std::optional<MeetingAutoStopSource> source);
    void disarm();

    // While the recording is starting: a matching candidate refines the source and may show the
    // source's application holding media. No time is recorded.
    void observeBeforeRecordingStarted(const std::optional<MeetingCandidate>& candidate,
                                       const MeetingAutoStopSignalContext& context);

    // The recording runs: a meeting seen while it was starting counts as seen now.
    void markRecordingStarted(DetectionDate now);

    // One evaluation pass while recording. `stop` is returned again on later passes until the
    // owner disarms or re-arms the tracker.
    MeetingAutoStopVerdict observe(const std::optional<MeetingCandidate>& candidate,
                                   const MeetingAutoStopSignalContext& context, DetectionDate now, double gracePeriod,
                                   std::int64_t minConsecutiveMisses, std::int64_t fastMinConsecutiveMisses,
                                   double fastConfirmationWindow);

    const std::optional<MeetingAutoStopSource>& source() const noexcept { return source_; }
    const std::optional<DetectionDate>& lastSeenAt() const noexcept { return lastSeenAt_; }
    const std::optional<DetectionDate>& firstMissAt() const noexcept { return firstMissAt_; }
    std::int64_t consecutiveMisses() const noexcept { return consecutiveMisses_; }
    const std::optional<DetectionDate>& firstEndSignalAt() const noexcept { return firstEndSignalAt_; }
    std::int64_t consecutiveEndSignalMisses() const noexcept { return consecutiveEndSignalMisses_; }

    friend bool operator==(const MeetingAutoStopTracker&, const MeetingAutoStopTracker&) = default;

private:
    std::optional<MeetingAutoStopVerdict> accumulateEndSignal(MeetingAutoStopEndSignal signal, DetectionDate now,
                                                              std::int64_t fastMinConsecutiveMisses,
                                                              double fastConfirmationWindow);
    void resetRuns();
    void resetEndSignalRun();
    MeetingAutoStopVerdict awaitingOrKeepRecording() const;

    std::optional<MeetingAutoStopSource> source_;
    std::optional<DetectionDate> lastSeenAt_;
    std::optional<DetectionDate> firstMissAt_;
    std::int64_t consecutiveMisses_ = 0;
    std::optional<DetectionDate> firstEndSignalAt_;
    std::int64_t consecutiveEndSignalMisses_ = 0;
    std::optional<MeetingAutoStopEndSignal> lastEndSignal_;
    bool sawSourceHoldingMedia_ = false;
    bool observedBeforeRecordingStarted_ = false;
};

}  // namespace tandrel
