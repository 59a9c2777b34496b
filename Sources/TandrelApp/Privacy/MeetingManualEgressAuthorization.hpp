#pragma once

#include <functional>
#include <optional>

#include "Concurrency/Task.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Privacy/EgressConsentDisclosure.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

// The answer of the consent step of a manual action on a meeting.
struct MeetingManualEgressAuthorizationResult {
    enum class Kind { authorized, declined, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<MeetingProcessingAuthorization> authorization;
};

// The consent step of an action the user asked for on a meeting: the request is authorised
// against the configuration, and when only the consent for the meeting destination is missing,
// the user is asked once and a yes is stored before the request is authorised again.
class MeetingManualEgressAuthorization {
public:
    // The question to the user: true for consent; false for no, or when nothing can ask.
    using Prompt = std::function<Task<bool>(EgressConsentDisclosure)>;
    // Stores the grant; answers the configuration that now holds it, none when it was not saved.
    using Persist = std::function<std::optional<AppConfig>(EgressConsentRecord)>;

    // authorized with the grant; declined when the user said no or the task was cancelled while
    // asking; unavailable when the request cannot be authorised, no prompt is given, or the grant
    // was not saved. Main thread.
    static Task<MeetingManualEgressAuthorizationResult> authorize(MeetingProcessingRequest request, AppConfig initialConfig,
                                                                  Prompt prompt, Persist persist);
};

}  // namespace tandrel
