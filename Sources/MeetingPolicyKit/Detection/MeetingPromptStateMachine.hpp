#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptDecision.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptVisibility.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tandrel {

// Decides on every detection pass whether the meeting prompt is shown, hidden or left alone.
// A candidate's `id` names its prompt (visibility, stability clock); its `suppressionID` names
// what a dismissal suppresses. Reads no clock: every time comes from the caller.
// Not thread-safe; its one owner makes every call from one serial context.
class MeetingPromptStateMachine {
public:
    // A weak-evidence delay below the candidate delay is raised to it.
    MeetingPromptStateMachine(double candidateStabilityDelay, double weakEvidenceStabilityDelay,
                              double browserAutoDismissCooldown);

    MeetingPromptDecision evaluate(const std::optional<MeetingCandidate>& candidate, bool detectionEnabled,
                                   bool isRecording, bool isStartingRecording, bool isCalendarNotificationVisible,
                                   const MeetingPromptVisibility& visibility, DetectionDate now);

    // The prompt for `candidate` is now on screen.
    void markShown(const MeetingCandidate& candidate);
    // The prompt for `candidate` closed by its own timeout at `now`: a browser meeting stays
    // suppressed for the cooldown, anything else for the life of this machine.
    void markAutoDismissed(const MeetingCandidate& candidate, DetectionDate now);
    // The user dismissed the prompt: its suppression identity stays suppressed for good.
    void markUserDismissed(const MeetingCandidate& candidate);
    // The prompt closed for another reason; suppresses nothing.
    void markClosed(const MeetingCandidate& candidate);
    // Forgets the visible prompt and the pending candidate; suppressions stay.
    void resetVisiblePrompt();

    // The wait before `candidate` is offered: the candidate delay with strong evidence (an
    // audio input process or a browser link), the weak-evidence delay otherwise.
    double stabilityDelay(const MeetingCandidate& candidate) const;

    const std::optional<std::string>& visiblePromptID() const noexcept { return visiblePromptID_; }
    double candidateStabilityDelay() const noexcept { return candidateStabilityDelay_; }
    double weakEvidenceStabilityDelay() const noexcept { return weakEvidenceStabilityDelay_; }

private:
    void expireAutoDismissSuppressions(DetectionDate now);
    void reconcileVisibility(const MeetingPromptVisibility& visibility);
    bool candidateHasBeenStable(const MeetingCandidate& candidate, DetectionDate now);
    void clearPendingCandidate();
    void forgetVisiblePrompt(const MeetingCandidate& candidate);

    std::optional<std::string> visiblePromptID_;
    std::set<std::string> userDismissedSuppressionIDs_;
    std::map<std::string, DetectionDate> autoDismissedSuppressionIDs_;  // suppressed until the time
    double candidateStabilityDelay_;
    double weakEvidenceStabilityDelay_;
    double browserAutoDismissCooldown_;
    std::optional<std::string> pendingCandidateID_;
    std::optional<DetectionDate> pendingCandidateFirstSeenAt_;
};

}  // namespace tandrel
