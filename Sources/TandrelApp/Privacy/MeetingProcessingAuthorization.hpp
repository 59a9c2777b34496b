#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingProcessingDestination.hpp"
#include "TandrelApp/Privacy/MeetingProcessingRequest.hpp"

namespace tandrel {

// The grant of one piece of language-model work on a meeting: the request as authorised, the
// backend that must run it, where its content goes and the one endpoint a request may go to (in
// the canonical form of a consent fingerprint). Not a lasting permission: holders validate it
// against the configuration of the moment before each dispatch. Plain value; any thread.
struct MeetingProcessingAuthorization {
    MeetingProcessingRequest request;
    std::string backendID;
    MeetingProcessingDestination destination;
    std::optional<MeetingProcessingOrigin> transportOrigin;
    std::optional<std::string> transportEndpoint;

    bool operator==(const MeetingProcessingAuthorization&) const = default;

    // Throws MeetingProcessingAuthorizationError, checking in order: operationMismatch (another
    // operation), dataClassNotAuthorized (classes beyond the granted ones),
    // authorizationNoLongerPermitted (`config` now denies the same trigger, operation and granted
    // classes), destinationChanged (it authorises another backend, destination, origin or endpoint).
    void validate(MeetingProcessingOperation operation, const std::set<MeetingProcessingDataClass>& requiredDataClasses,
                  const AppConfig& config) const;

    // Chat-style requests serve only clean-up and speaker inference: operationMismatch otherwise.
    void validateForChatDispatch() const;
};

// The authorizer's answer.
struct MeetingProcessingAuthorizationDecision {
    std::variant<MeetingProcessingAuthorization, MeetingProcessingDenialReason> value;

    const MeetingProcessingAuthorization* authorization() const { return std::get_if<MeetingProcessingAuthorization>(&value); }
    std::optional<MeetingProcessingDenialReason> denial() const {
        const auto* reason = std::get_if<MeetingProcessingDenialReason>(&value);
        return reason ? std::optional(*reason) : std::nullopt;
    }
};

}  // namespace tandrel
