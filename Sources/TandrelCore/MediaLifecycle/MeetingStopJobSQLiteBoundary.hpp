#pragma once

#include <optional>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"

namespace tandrel {

// A named point of the store's stop-job writes at which the store's boundary hook is called. The two
// media-step points carry the role of the media row just written.
struct MeetingStopJobSQLiteBoundary {
    enum class Point {
        afterPromotingMediaStep,
        afterReadyMediaStep,
        afterPromotingJobStep,
        beforePromotingCommit,
        afterPromotingCommit,
        afterReadyMeetingStep,
        afterReadyJobStep,
        beforeReadyCommit,
        afterReadyCommit,
        beforeCompletionCommit,
        afterCompletionCommit,
        beforeSaveDecisionCommit,
        afterSaveDecisionCommit,
    };

    static MeetingStopJobSQLiteBoundary afterPromotingMediaStep(MeetingStopMediaRole role) {
        return {Point::afterPromotingMediaStep, role};
    }
    static MeetingStopJobSQLiteBoundary afterReadyMediaStep(MeetingStopMediaRole role) {
        return {Point::afterReadyMediaStep, role};
    }
    // A point without payload (every point but the two media steps).
    static MeetingStopJobSQLiteBoundary at(Point point) { return {point, std::nullopt}; }

    Point point;
    std::optional<MeetingStopMediaRole> role;
    bool operator==(const MeetingStopJobSQLiteBoundary&) const = default;
};

}  // namespace tandrel
