#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"

#include <algorithm>
#include <cctype>

#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"
#include "TandrelApp/Privacy/ContextEgressSensitiveAppPolicy.hpp"

namespace tandrel {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool MeetingContextCaptureScope::permits(std::string_view bundleID, const std::optional<std::string>& browserURL) const {
    if (!equalIgnoringCase(bundleID, sourceBundleID) ||
        ContextEgressSensitiveAppPolicy::isSensitive(bundleID, configuredSensitiveBundleIDs)) {
        return false;
    }
    if (!normalizedMeetingURL) {
        return true;
    }
    if (!browserURL) {
        return false;
    }
    const auto normalized = MeetingURLNormalizer::normalize(*browserURL);
    return normalized && normalized->url == *normalizedMeetingURL;
}

}  // namespace tandrel
