#include "MeetingPolicyKit/Detection/MeetingPromptStateMachine.hpp"

#include <algorithm>

namespace tandrel {

namespace {

using Action = MeetingPromptDecision::Action;
using Reason = MeetingPromptDecision::Reason;
using Evidence = MeetingCandidate::Evidence;

// Identities of the meeting media sessions that the detection service tracks.
constexpr std::string_view meetingSessionPrefix = "meeting-session:";

}  // namespace

MeetingPromptStateMachine::MeetingPromptStateMachine(double candidateStabilityDelay, double weakEvidenceStabilityDelay,
                                                     double browserAutoDismissCooldown)
    : candidateStabilityDelay_(candidateStabilityDelay),
      weakEvidenceStabilityDelay_(std::max(candidateStabilityDelay, weakEvidenceStabilityDelay)),
      browserAutoDismissCooldown_(browserAutoDismissCooldown) {}

MeetingPromptDecision MeetingPromptStateMachine::evaluate(const std::optional<MeetingCandidate>& candidate,
                                                          bool detectionEnabled, bool isRecording,
                                                          bool isStartingRecording, bool isCalendarNotificationVisible,
                                                          const MeetingPromptVisibility& visibility,
                                                          DetectionDate now) {
    expireAutoDismissSuppressions(now);
    reconcileVisibility(visibility);
    const Action hideOrNone = visiblePromptID_ ? Action::hide : Action::none;

    if (!detectionEnabled) {
        clearPendingCandidate();
        return {hideOrNone, std::nullopt, Reason::disabled};
    }
    if (isRecording || isStartingRecording) {
        clearPendingCandidate();
        return {hideOrNone, candidate, Reason::recording};
    }
    if (isCalendarNotificationVisible) {
        clearPendingCandidate();
        return {hideOrNone, candidate, Reason::calendarNotificationVisible};
    }
    if (!candidate) {
        clearPendingCandidate();
        return {hideOrNone, std::nullopt, Reason::noCandidate};
    }
    if (userDismissedSuppressionIDs_.contains(candidate->suppressionID)) {
        clearPendingCandidate();
        return {Action::none, candidate, Reason::userDismissedSuppression};
    }
    if (autoDismissedSuppressionIDs_.contains(candidate->suppressionID)) {
        clearPendingCandidate();
        return {Action::none, candidate, Reason::autoDismissedSuppression};
    }
    if (visiblePromptID_ == candidate->id) {
        return {Action::none, candidate, Reason::promptAlreadyVisible};
    }
    if (candidateHasBeenStable(*candidate, now)) {
        return {Action::show, candidate, Reason::eligible};
    }
    return {Action::none, candidate, Reason::candidatePending};
}

void MeetingPromptStateMachine::markShown(const MeetingCandidate& candidate) {
    visiblePromptID_ = candidate.id;
    clearPendingCandidate();
}

void MeetingPromptStateMachine::markAutoDismissed(const MeetingCandidate& candidate, DetectionDate now) {
    forgetVisiblePrompt(candidate);
    const bool isBrowserMeeting =
        !candidate.suppressionID.starts_with(meetingSessionPrefix) && candidate.hasEvidence(Evidence::browserURL);
    autoDismissedSuppressionIDs_[candidate.suppressionID] =
        isBrowserMeeting ? addingSeconds(now, browserAutoDismissCooldown_) : distantFuture();
    clearPendingCandidate();
}

void MeetingPromptStateMachine::markUserDismissed(const MeetingCandidate& candidate) {
    forgetVisiblePrompt(candidate);
    userDismissedSuppressionIDs_.insert(candidate.suppressionID);
    autoDismissedSuppressionIDs_.erase(candidate.suppressionID);
    clearPendingCandidate();
}

void MeetingPromptStateMachine::markClosed(const MeetingCandidate& candidate) { forgetVisiblePrompt(candidate); }

void MeetingPromptStateMachine::resetVisiblePrompt() {
    visiblePromptID_.reset();
    clearPendingCandidate();
}

double MeetingPromptStateMachine::stabilityDelay(const MeetingCandidate& candidate) const {
    const bool strong = candidate.hasEvidence(Evidence::audioInputProcess) || candidate.hasEvidence(Evidence::browserURL);
    return strong ? candidateStabilityDelay_ : weakEvidenceStabilityDelay_;
}

void MeetingPromptStateMachine::expireAutoDismissSuppressions(DetectionDate now) {
    std::erase_if(autoDismissedSuppressionIDs_, [now](const auto& entry) { return entry.second <= now; });
}

void MeetingPromptStateMachine::reconcileVisibility(const MeetingPromptVisibility& visibility) {
    if (visibility.isVisible) {
        visiblePromptID_ = visibility.currentPromptID;
    } else if (!visibility.currentPromptID || visibility.currentPromptID == visiblePromptID_) {
        // A hidden window that reports another candidate says nothing about the remembered one.
        visiblePromptID_.reset();
    }
}

bool MeetingPromptStateMachine::candidateHasBeenStable(const MeetingCandidate& candidate, DetectionDate now) {
    const double delay = stabilityDelay(candidate);
    if (!(delay > 0)) {
        return true;
    }
    if (pendingCandidateID_ == candidate.id) {
        const DetectionDate start = pendingCandidateFirstSeenAt_.value_or(now);
        pendingCandidateFirstSeenAt_ = start;
        return secondsBetween(start, now) >= delay;
    }
    pendingCandidateID_ = candidate.id;
    pendingCandidateFirstSeenAt_ = now;
    return false;
}

void MeetingPromptStateMachine::clearPendingCandidate() {
    pendingCandidateID_.reset();
    pendingCandidateFirstSeenAt_.reset();
}

void MeetingPromptStateMachine::forgetVisiblePrompt(const MeetingCandidate& candidate) {
    if (visiblePromptID_ == candidate.id) {
        visiblePromptID_.reset();
    }
}

}  // namespace tandrel
