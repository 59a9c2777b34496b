#include "MeetingPolicyKit/Detection/MeetingAutoStopPolicy.hpp"

#include "MeetingPolicyKit/Detection/DetectionText.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"

#include <algorithm>

namespace tandrel::MeetingAutoStopPolicy {

namespace {

// Compared without regard to case, and a process whose identifier extends `bundleID` by a dot
// and further labels counts as the application.
bool holdsMedia(const std::string& bundleID, const MeetingAutoStopSignalContext& context) {
    const auto owner = lowercasedText(bundleID);
    const auto isOwnedBySource = [&](const std::string& identifier) {
        return lowercasedText(identifier) == owner || extendsBundleIdentifier(identifier, bundleID);
    };
    for (const auto* identifiers :
         {&context.activeInputBundleIDs, &context.sensorMicBundleIDs, &context.sensorCameraBundleIDs}) {
        if (std::any_of(identifiers->begin(), identifiers->end(), isOwnedBySource)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool matches(const MeetingCandidate& candidate, const MeetingAutoStopSource& source) {
    return source.candidateID == candidate.id || source.suppressionID == candidate.suppressionID ||
           (source.normalizedURL && candidate.url && *source.normalizedURL == *candidate.url);
}

bool sourceHoldsMedia(const MeetingAutoStopSource& source, const MeetingAutoStopSignalContext& context) {
    return source.sourceBundleID && holdsMedia(*source.sourceBundleID, context);
}

std::optional<MeetingAutoStopEndSignal> endSignal(const MeetingAutoStopSource& source,
                                                  const MeetingAutoStopSignalContext& context,
                                                  bool sawSourceHoldingMedia) {
    if (!source.sourceBundleID || context.runningAppBundleIDs.empty()) {
        return std::nullopt;  // nothing to look for, or nothing known about running applications
    }
    const auto& bundleID = *source.sourceBundleID;
    if (!context.runningAppBundleIDs.contains(bundleID)) {
        return MeetingAutoStopEndSignal::sourceAppQuit;
    }
    // Stale attribution or a device change says nothing about a release.
    if (!context.audioAttributionRefreshed || context.recentAudioDeviceChange || holdsMedia(bundleID, context)) {
        return std::nullopt;
    }
    if (MeetingCandidateResolver::browserApps().contains(bundleID) && source.normalizedURL) {
        if (!context.browserMeetingsRefreshed) {
            return std::nullopt;
        }
        if (!context.openMeetingURLs.contains(*source.normalizedURL)) {
            return MeetingAutoStopEndSignal::meetingTabClosed;
        }
    }
    return sawSourceHoldingMedia ? std::optional(MeetingAutoStopEndSignal::sourceReleasedMedia) : std::nullopt;
}

bool isLiveMeetingMediaCandidate(const MeetingCandidate& candidate) {
    return candidate.hasEvidence(MeetingCandidate::Evidence::audioInputProcess);
}

}  // namespace tandrel::MeetingAutoStopPolicy
