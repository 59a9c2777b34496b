#pragma once

#include <mutex>

namespace tandrel {

enum class MeetingStartOwnershipState {
    preparing,
    startingCapture,
    cancellationRequestedBeforeCommit,
    captureCommitted,
    stopRequestedAfterCommit,
    published,
    publishedStopRequested,
    stopped,
    discarded,
};

// Decides who tears a meeting's capture down when its start and a stop race: shared by the
// session and the recording coordinator, each transition made in one locked step. Thread-safe.
class MeetingStartOwnership {
public:
    template <class Change>
    auto withLock(Change&& change) {
        std::lock_guard guard(lock_);
        return change(state_);
    }
    MeetingStartOwnershipState state() {
        std::lock_guard guard(lock_);
        return state_;
    }

private:
    std::mutex lock_;
    MeetingStartOwnershipState state_ = MeetingStartOwnershipState::preparing;
};

}  // namespace tandrel
