#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Detection/MeetingSignalRefreshPolicy.hpp"
#include "Concurrency/Clock.hpp"
#include "MeetingPolicyKit/Detection/RunningAppInfo.hpp"
#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"
#include "TandrelApp/MeetingDetection/MeetingAudioSystem.hpp"

namespace tandrel {

// What the collection step of one pass gathered.
struct MeetingCollectedSignals {
    bool micActive = false;  // the watched input device is in use by some stream
    std::vector<RunningAppInfo> runningApps;
    std::vector<BrowserMeetingContext> browserMeetings;
    std::optional<std::string> foregroundBundleID;
    std::map<std::string, std::int32_t> runningProcessIDsByBundleID;
    double browserDuration = 0;  // seconds
    std::set<std::string> allowedActiveTabProbes;
};

// Gathers browser tabs, the microphone's state and the running applications for one pass.
// Not thread-safe; used on the detection service's executor, one pass at a time.
class MeetingSignalCollector {
public:
    explicit MeetingSignalCollector(std::shared_ptr<MeetingAudioSystem> audio);

    MeetingCollectedSignals collect(std::uint32_t micDeviceID, const std::vector<RunningAppSnapshot>& runningApps,
                                    const std::optional<std::string>& foregroundBundleID, bool refreshBrowserMeetings,
                                    const MeetingSignalRefreshPolicy& refreshPolicy,
                                    const MeetingSignalRefreshState& refreshState, DetectionDate now,
                                    const Clock& clock);

    // False for device 0 without asking the sound server.
    bool isMicActive(std::uint32_t deviceID);
    // The first application of each bundle id wins.
    static std::map<std::string, std::int32_t> runningProcessIDsByBundleID(const std::vector<RunningAppSnapshot>& apps);

    BrowserMeetingActivityCollector& browserCollector() { return browserCollector_; }

private:
    std::shared_ptr<MeetingAudioSystem> audio_;
    BrowserMeetingActivityCollector browserCollector_;
};

}  // namespace tandrel
