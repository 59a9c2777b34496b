#include "MeetingPolicyKit/Detection/MeetingPromptDecision.hpp"

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

namespace {

using Action = MeetingPromptDecision::Action;
using Reason = MeetingPromptDecision::Reason;

constexpr RawValueTable<Action, 3> actionRawValues{{
    {Action::show, "show"},
    {Action::hide, "hide"},
    {Action::none, "none"},
}};

constexpr RawValueTable<Reason, 9> reasonRawValues{{
    {Reason::eligible, "eligible"},
    {Reason::noCandidate, "noCandidate"},
    {Reason::disabled, "disabled"},
    {Reason::calendarNotificationVisible, "calendarNotificationVisible"},
    {Reason::recording, "recording"},
    {Reason::promptAlreadyVisible, "promptAlreadyVisible"},
    {Reason::candidatePending, "candidatePending"},
    {Reason::autoDismissedSuppression, "autoDismissedSuppression"},
    {Reason::userDismissedSuppression, "userDismissedSuppression"},
}};

}  // namespace

std::string_view rawValue(Action action) { return rawValueIn(actionRawValues, action); }

std::string_view rawValue(Reason reason) { return rawValueIn(reasonRawValues, reason); }

template <>
std::optional<Action> fromRawValue<Action>(std::string_view raw) {
    return caseWithRawValueIn(actionRawValues, raw);
}

template <>
std::optional<Reason> fromRawValue<Reason>(std::string_view raw) {
    return caseWithRawValueIn(reasonRawValues, raw);
}

}  // namespace tandrel
