#pragma once

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <optional>
#include <string_view>

namespace tandrel {

// What to do with the meeting prompt after one detection pass, and why.
struct MeetingPromptDecision {
    // Stored as its token.
    enum class Action {
        show,  // present the prompt for the decision's candidate
        hide,  // take the visible prompt down
        none,  // leave the prompt unchanged
    };

    // Stored as its token, the case name.
    enum class Reason {
        eligible,
        noCandidate,
        disabled,
        calendarNotificationVisible,
        recording,
        promptAlreadyVisible,
        candidatePending,
        autoDismissedSuppression,
        userDismissedSuppression,
    };

    Action action;
    std::optional<MeetingCandidate> candidate;
    Reason reason;

    friend bool operator==(const MeetingPromptDecision&, const MeetingPromptDecision&) = default;
};

std::string_view rawValue(MeetingPromptDecision::Action action);
std::string_view rawValue(MeetingPromptDecision::Reason reason);

template <>
std::optional<MeetingPromptDecision::Action> fromRawValue<MeetingPromptDecision::Action>(std::string_view raw);
template <>
std::optional<MeetingPromptDecision::Reason> fromRawValue<MeetingPromptDecision::Reason>(std::string_view raw);

}  // namespace tandrel
