#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"

#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"
#include "MeetingPolicyKit/Speakers/MeetingAppSpeakerAdapterTable.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

std::optional<MeetingContextCaptureScope> meetingStartContextScope(const std::optional<MeetingAutoStopSource>& source,
                                                                   const AppConfig& sessionConfig) {
    if (!source || !source->sourceBundleID) {
        return std::nullopt;
    }
    const std::string bundleID = trimmedWhitespace(*source->sourceBundleID);
    if (bundleID.empty()) {
        return std::nullopt;
    }
    MeetingContextCaptureScope scope{bundleID, std::nullopt, sessionConfig.contextEgressSensitiveAppBundleIDs, std::nullopt};
    if (MeetingAppSpeakerAdapterTable::isBrowser(bundleID) && source->normalizedURL) {
        if (const std::string url = trimmedWhitespace(*source->normalizedURL); !url.empty()) {
            if (const auto normalized = MeetingURLNormalizer::normalize(url)) {
                scope.normalizedMeetingURL = normalized->url;
            }
        }
    }
    return scope;
}

AppConfig meetingProcessingConfig(AppConfig current, const std::optional<std::string>& summaryBackendOverride,
                                  const std::string& templateID) {
    if (summaryBackendOverride) {
        if (std::string backend = trimmedWhitespace(*summaryBackendOverride); !backend.empty()) {
            current.meetingSummaryBackend = std::move(backend);
        }
    }
    if (!templateID.empty()) {
        current.defaultMeetingTemplateID = templateID;
    }
    return current;
}

}  // namespace tandrel
