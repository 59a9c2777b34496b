#pragma once

#include <string>
#include <vector>

#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionSnapshot.hpp"

namespace tandrel {

// The microphone, camera and audio-process signals of one pass without this application's own
// use of them, so that our own recording or dictation never looks like a meeting.
struct MeetingMediaSignals {
    bool micActive = false;
    bool cameraActive = false;
    std::vector<AudioProcessActivity> audioInputProcesses;  // input order, own processes removed
};

struct MeetingMediaSignalFilter {
    // A device-level flag counts unless the only users that can be seen are this application
    // (`selfBundleID`, or an identifier nested under it); another user counts even when the
    // device-level flag is off. Pure.
    static MeetingMediaSignals apply(bool deviceMicActive, bool cameraActive,
                                     const std::vector<AudioProcessActivity>& audioInputProcesses,
                                     const SensorAttributionSnapshot& sensorAttributions, const std::string& selfBundleID);

    // `bundleID` is `selfBundleID` or lies under it, ignoring letter case; nothing is our own
    // when `selfBundleID` is empty.
    static bool isOwn(const std::string& bundleID, const std::string& selfBundleID);
};

}  // namespace tandrel
