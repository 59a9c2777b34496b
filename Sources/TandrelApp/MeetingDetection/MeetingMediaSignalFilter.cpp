#include "TandrelApp/MeetingDetection/MeetingMediaSignalFilter.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

#include "MeetingPolicyKit/Detection/DetectionText.hpp"

namespace tandrel {

bool MeetingMediaSignalFilter::isOwn(const std::string& bundleID, const std::string& selfBundleID) {
    return !selfBundleID.empty() && (lowercasedText(bundleID) == lowercasedText(selfBundleID) ||
                                     extendsBundleIdentifier(bundleID, selfBundleID));
}

MeetingMediaSignals MeetingMediaSignalFilter::apply(bool deviceMicActive, bool cameraActive,
                                                    const std::vector<AudioProcessActivity>& audioInputProcesses,
                                                    const SensorAttributionSnapshot& sensorAttributions,
                                                    const std::string& selfBundleID) {
    const auto own = [&](const std::string& bundleID) { return isOwn(bundleID, selfBundleID); };
    MeetingMediaSignals signals;
    std::ranges::copy_if(audioInputProcesses, std::back_inserter(signals.audioInputProcesses),
                         [&](const AudioProcessActivity& process) { return !own(process.bundleID); });
    const bool ownMic = std::ranges::any_of(audioInputProcesses, [&](const auto& p) { return own(p.bundleID); }) ||
                        std::ranges::any_of(sensorAttributions.micBundleIDs, own);
    const bool otherMic = !signals.audioInputProcesses.empty() ||
                          std::ranges::any_of(sensorAttributions.micBundleIDs, std::not_fn(own));
    signals.micActive = otherMic || (deviceMicActive && !ownMic);
    const bool ownCamera = std::ranges::any_of(sensorAttributions.cameraBundleIDs, own);
    const bool otherCamera = std::ranges::any_of(sensorAttributions.cameraBundleIDs, std::not_fn(own));
    signals.cameraActive = otherCamera || (cameraActive && !ownCamera);
    return signals;
}

}  // namespace tandrel
