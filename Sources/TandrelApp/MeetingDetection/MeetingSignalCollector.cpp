#include "TandrelApp/MeetingDetection/MeetingSignalCollector.hpp"

#include <chrono>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"

namespace tandrel {

namespace {

std::set<std::string> supportedBrowsers() {
    std::set<std::string> ids;
    for (const auto& [id, name] : MeetingCandidateResolver::browserApps()) {
        ids.insert(id);
    }
    return ids;
}

}  // namespace

MeetingSignalCollector::MeetingSignalCollector(std::shared_ptr<MeetingAudioSystem> audio)
    : audio_(std::move(audio)), browserCollector_(supportedBrowsers(), 30) {}

bool MeetingSignalCollector::isMicActive(std::uint32_t deviceID) {
    return deviceID != 0 && audio_->isInputDeviceRunning(deviceID);
}

std::map<std::string, std::int32_t> MeetingSignalCollector::runningProcessIDsByBundleID(
    const std::vector<RunningAppSnapshot>& apps) {
    std::map<std::string, std::int32_t> ids;
    for (const auto& app : apps) {
        ids.emplace(app.bundleID, app.processIdentifier);
    }
    return ids;
}

MeetingCollectedSignals MeetingSignalCollector::collect(std::uint32_t micDeviceID,
                                                        const std::vector<RunningAppSnapshot>& runningApps,
                                                        const std::optional<std::string>& foregroundBundleID,
                                                        bool refreshBrowserMeetings,
                                                        const MeetingSignalRefreshPolicy& refreshPolicy,
                                                        const MeetingSignalRefreshState& refreshState, DetectionDate now,
                                                        const Clock& clock) {
    MeetingCollectedSignals collected;
    const auto started = clock.monotonicNow();
    collected.browserMeetings = browserCollector_.collect(runningApps, refreshBrowserMeetings, now, [&](const std::string& id) {
        const bool allowed = refreshPolicy.allowsActiveTabFallbackProbe(id, refreshState, now);
        if (allowed) {
            collected.allowedActiveTabProbes.insert(id);
        }
        return allowed;
    });
    collected.browserDuration = std::chrono::duration<double>(clock.monotonicNow() - started).count();
    collected.micActive = isMicActive(micDeviceID);
    for (const auto& app : runningApps) {
        collected.runningApps.push_back(RunningAppInfo{app.bundleID, app.isActive});
    }
    collected.foregroundBundleID = foregroundBundleID;
    collected.runningProcessIDsByBundleID = runningProcessIDsByBundleID(runningApps);
    return collected;
}

}  // namespace tandrel
