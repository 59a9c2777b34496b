#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalSnapshot.hpp"

namespace tandrel {

// Gives one meeting one identity across detection passes while its media keeps flowing: the same
// call seen as a browser tab, then as bare microphone use of that browser, stays one candidate
// with one id, one start and the evidence gathered so far. A session ends after a quiet window
// without media-backed passes; sessions age only as passes arrive (no timers).
// Not thread-safe; used only on the detection service's executor, one pass at a time.
class MeetingMediaSessionTracker {
public:
    explicit MeetingMediaSessionTracker(double quietWindow) : quietWindow_(quietWindow) {}

    // The stable form of the resolver's raw candidate, or the candidate unchanged when it has no
    // session key or no media behind it. Reads no clock: the snapshot's `now` is the time.
    std::optional<MeetingCandidate> stabilize(const std::optional<MeetingCandidate>& candidate,
                                              const MeetingSignalSnapshot& snapshot);
    void reset() { sessionsByKey_.clear(); }

    std::size_t sessionCount() const { return sessionsByKey_.size(); }

private:
    struct Session {
        std::string id;  // "meeting-session:" key ":" whole seconds since 1970 of the start
        std::string key;
        DetectionDate startedAt;
        DetectionDate lastActiveAt;
        MeetingCandidate::Platform platform;
        std::string appName;
        std::optional<std::string> url;
        std::optional<std::string> meetingTitle;
        std::optional<CalendarEventContext> calendarEvent;
        std::set<MeetingCandidate::Evidence> evidence;
    };

    bool isLive(const Session& session, DetectionDate now) const;
    void pruneExpiredSessions(DetectionDate now);
    std::optional<std::string> sessionKey(const MeetingCandidate& candidate, DetectionDate now) const;
    std::optional<std::string> mostRecentBrowserSessionKey(const std::string& bundleID, DetectionDate now) const;
    static std::optional<std::string> roomIdentity(const MeetingCandidate& candidate);
    static bool isMediaBacked(const MeetingCandidate& candidate, const MeetingSignalSnapshot& snapshot);
    const Session& updateSession(const std::string& key, const MeetingCandidate& candidate, DetectionDate now);

    double quietWindow_;
    std::map<std::string, Session> sessionsByKey_;
};

}  // namespace tandrel
