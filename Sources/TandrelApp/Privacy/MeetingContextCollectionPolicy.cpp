#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"

#include <algorithm>

#include "TandrelApp/Privacy/ContextEgressSensitiveAppPolicy.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"

namespace tandrel {

std::optional<MeetingContextCaptureScope> MeetingContextCollectionPolicy::authorizedScope(
    const AppConfig& config, const std::optional<MeetingContextCaptureScope>& scope) {
    if (!config.enableScreenContext || !scope || !EgressConsentPolicy::meetingVisualContextAuthorized(config) ||
        ContextEgressSensitiveAppPolicy::isSensitive(scope->sourceBundleID, config.contextEgressSensitiveAppBundleIDs)) {
        return std::nullopt;
    }
    MeetingContextCaptureScope narrowed = *scope;
    for (const auto& id : config.contextEgressSensitiveAppBundleIDs) {
        if (std::find(narrowed.configuredSensitiveBundleIDs.begin(), narrowed.configuredSensitiveBundleIDs.end(), id) ==
            narrowed.configuredSensitiveBundleIDs.end()) {
            narrowed.configuredSensitiveBundleIDs.push_back(id);
        }
    }
    narrowed.authorizationIdentity.reset();
    if (EgressConsentPolicy::meetingDestination(config) && config.meetingVisualContextEgressConsent) {
        narrowed.authorizationIdentity = UUID::fromText(config.meetingVisualContextEgressConsent->grantID);
    }
    return narrowed;
}

}  // namespace tandrel
