#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalSnapshot.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel {

// Turns one signal snapshot into at most one meeting candidate, preferring a meeting tab in a
// browser, then the current calendar event, then an application capturing audio, then
// microphone and camera use. It remembers one app audio session per application, so that a
// meeting seen only through audio capture keeps one identity while the capture goes on.
// Reads no clock: every time calculation uses the snapshot's `now`.
// Not thread-safe; its one owner calls it from one serial context.
class MeetingCandidateResolver {
public:
    struct DedicatedApp {
        std::string name;
        MeetingCandidate::Platform platform;
    };

    // This application's own bundle identifier: there is no application bundle to read it from.
    static constexpr std::string_view applicationBundleIdentifier = "com.pavik.tandrel";

    // The dedicated meeting applications, by bundle identifier.
    static const std::map<std::string, DedicatedApp, std::less<>>& dedicatedApps();
    // The browsers whose tabs and audio are considered: bundle identifier to display name.
    static const std::map<std::string, std::string, std::less<>>& browserApps();
    // Dedicated applications that come behind the others when several capture audio.
    static const std::set<std::string, std::less<>>& weakDedicatedAppBundleIDs();

    explicit MeetingCandidateResolver(double appAudioSessionIdleTimeout);

    std::optional<MeetingCandidate> resolve(const MeetingSignalSnapshot& snapshot);

    // Processes and applications with this identifier never become a meeting source.
    std::string selfBundleID;

    double appAudioSessionIdleTimeout() const noexcept { return appAudioSessionIdleTimeout_; }

private:
    struct AppAudioSession {
        std::string id;  // prefix ":" bundle identifier ":session:" whole seconds since 1970
        DetectionDate lastSeenAt;
    };

    void pruneSessions(DetectionDate now);
    std::string appAudioSessionID(const std::string& bundleID, std::string_view prefix, DetectionDate now);

    double appAudioSessionIdleTimeout_;
    std::map<std::string, AppAudioSession> appAudioSessions_;
};

}  // namespace tandrel
