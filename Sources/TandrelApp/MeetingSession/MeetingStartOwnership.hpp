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

// What a start learns when it tries to publish its session.
enum class MeetingStartPublicationDisposition { notPublished, published, publishedWithStopRequest };

// Decides who tears a meeting's capture down when its start and a stop race: shared by the
// session and the recording coordinator, each transition made in one locked step. Thread-safe:
// the capture commit arrives on an audio thread.
class MeetingStartOwnership {
public:
    MeetingStartOwnershipState state() {
        std::lock_guard guard(lock_);
        return state_;
    }

    void beginCapture() {
        std::lock_guard guard(lock_);
        if (state_ == MeetingStartOwnershipState::preparing) {
            state_ = MeetingStartOwnershipState::startingCapture;
        }
    }

    // From here on audio exists: a stop that came earlier becomes a stop of the published meeting.
    void commitCapture() {
        std::lock_guard guard(lock_);
        if (state_ == MeetingStartOwnershipState::preparing || state_ == MeetingStartOwnershipState::startingCapture) {
            state_ = MeetingStartOwnershipState::captureCommitted;
        } else if (state_ == MeetingStartOwnershipState::cancellationRequestedBeforeCommit) {
            state_ = MeetingStartOwnershipState::stopRequestedAfterCommit;
        }
    }

    MeetingStartOwnershipState requestStop() {
        std::lock_guard guard(lock_);
        switch (state_) {
            case MeetingStartOwnershipState::preparing:
            case MeetingStartOwnershipState::startingCapture:
            case MeetingStartOwnershipState::cancellationRequestedBeforeCommit:
                state_ = MeetingStartOwnershipState::cancellationRequestedBeforeCommit;
                break;
            case MeetingStartOwnershipState::captureCommitted:
            case MeetingStartOwnershipState::stopRequestedAfterCommit:
                state_ = MeetingStartOwnershipState::stopRequestedAfterCommit;
                break;
            case MeetingStartOwnershipState::published:
            case MeetingStartOwnershipState::publishedStopRequested:
                state_ = MeetingStartOwnershipState::publishedStopRequested;
                break;
            case MeetingStartOwnershipState::stopped:
            case MeetingStartOwnershipState::discarded:
                break;
        }
        return state_;
    }

    // True when the caller now owns the release of the capture resources: nothing was captured.
    bool discardIfUncommitted() {
        std::lock_guard guard(lock_);
        if (state_ == MeetingStartOwnershipState::preparing || state_ == MeetingStartOwnershipState::startingCapture ||
            state_ == MeetingStartOwnershipState::cancellationRequestedBeforeCommit) {
            state_ = MeetingStartOwnershipState::discarded;
            return true;
        }
        return false;
    }

    MeetingStartPublicationDisposition publish() {
        std::lock_guard guard(lock_);
        switch (state_) {
            case MeetingStartOwnershipState::captureCommitted:
                state_ = MeetingStartOwnershipState::published;
                return MeetingStartPublicationDisposition::published;
            case MeetingStartOwnershipState::published:
                return MeetingStartPublicationDisposition::published;
            case MeetingStartOwnershipState::stopRequestedAfterCommit:
                state_ = MeetingStartOwnershipState::publishedStopRequested;
                return MeetingStartPublicationDisposition::publishedWithStopRequest;
            case MeetingStartOwnershipState::publishedStopRequested:
                return MeetingStartPublicationDisposition::publishedWithStopRequest;
            default:
                return MeetingStartPublicationDisposition::notPublished;
        }
    }

    void markStopped() {
        std::lock_guard guard(lock_);
        state_ = MeetingStartOwnershipState::stopped;
    }

    void markDiscarded() {
        std::lock_guard guard(lock_);
        state_ = MeetingStartOwnershipState::discarded;
    }

private:
    std::mutex lock_;
    MeetingStartOwnershipState state_ = MeetingStartOwnershipState::preparing;
};

}  // namespace tandrel
