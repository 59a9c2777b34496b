#include "TandrelApp/MeetingDetection/MeetingMediaSessionTracker.hpp"

#include <chrono>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "MeetingPolicyKit/Detection/DetectionText.hpp"

namespace tandrel {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

bool isSessionLikeID(const std::string& id) { return startsWith(id, "browser:") || startsWith(id, "app:"); }

std::string wholeSecondsSince1970(DetectionDate date) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

}  // namespace

bool MeetingMediaSessionTracker::isLive(const Session& session, DetectionDate now) const {
    return secondsBetween(session.lastActiveAt, now) <= quietWindow_;
}

std::optional<MeetingCandidate> MeetingMediaSessionTracker::stabilize(const std::optional<MeetingCandidate>& candidate,
                                                                      const MeetingSignalSnapshot& snapshot) {
    const DetectionDate now = snapshot.now;
    pruneExpiredSessions(now);
    if (!candidate) {
        return std::nullopt;
    }
    const std::optional<std::string> key = sessionKey(*candidate, now);
    if (!key || !isMediaBacked(*candidate, snapshot)) {
        return candidate;
    }
    const Session& session = updateSession(*key, *candidate, now);
    return MeetingCandidate(session.id, session.platform, session.appName, session.url, session.evidence,
                            session.startedAt, session.meetingTitle, session.calendarEvent, candidate->sourceBundleID,
                            candidate->sourcePID, session.id);
}

void MeetingMediaSessionTracker::pruneExpiredSessions(DetectionDate now) {
    std::erase_if(sessionsByKey_, [&](const auto& entry) { return !isLive(entry.second, now); });
}

std::optional<std::string> MeetingMediaSessionTracker::sessionKey(const MeetingCandidate& candidate,
                                                                  DetectionDate now) const {
    if (!candidate.sourceBundleID) {
        return isSessionLikeID(candidate.id) ? std::optional<std::string>(candidate.id) : std::nullopt;
    }
    const std::string& bundleID = *candidate.sourceBundleID;
    if (!MeetingCandidateResolver::browserApps().contains(bundleID)) {
        return "app:" + bundleID;
    }
    if (const auto room = roomIdentity(candidate)) {
        return "browser:" + bundleID + ":room:" + *room;
    }
    if (auto recent = mostRecentBrowserSessionKey(bundleID, now)) {
        return recent;
    }
    return "browser:" + bundleID + ":media";
}

std::optional<std::string> MeetingMediaSessionTracker::mostRecentBrowserSessionKey(const std::string& bundleID,
                                                                                   DetectionDate now) const {
    const std::string prefix = "browser:" + bundleID + ":";
    const Session* best = nullptr;
    for (const auto& [key, session] : sessionsByKey_) {
        // Among equally recent sessions the first key in order wins.
        if (startsWith(session.key, prefix) && isLive(session, now) &&
            (best == nullptr || session.lastActiveAt > best->lastActiveAt)) {
            best = &session;
        }
    }
    return best != nullptr ? std::optional<std::string>(best->key) : std::nullopt;
}

std::optional<std::string> MeetingMediaSessionTracker::roomIdentity(const MeetingCandidate& candidate) {
    if (!candidate.hasEvidence(MeetingCandidate::Evidence::browserURL)) {
        return std::nullopt;
    }
    if (candidate.url && !candidate.url->empty()) {
        return candidate.url;
    }
    return isSessionLikeID(candidate.id) ? std::nullopt : std::optional<std::string>(candidate.id);
}

bool MeetingMediaSessionTracker::isMediaBacked(const MeetingCandidate& candidate, const MeetingSignalSnapshot& snapshot) {
    using Evidence = MeetingCandidate::Evidence;
    if (candidate.hasEvidence(Evidence::audioInputProcess) || candidate.hasEvidence(Evidence::micActive) ||
        candidate.hasEvidence(Evidence::cameraActive)) {
        return true;
    }
    if (!candidate.sourceBundleID) {
        return false;
    }
    for (const auto& process : snapshot.audioInputProcesses) {
        if (process.bundleID == *candidate.sourceBundleID ||
            extendsBundleIdentifier(process.bundleID, *candidate.sourceBundleID)) {
            return true;
        }
    }
    return false;
}

const MeetingMediaSessionTracker::Session& MeetingMediaSessionTracker::updateSession(const std::string& key,
                                                                                     const MeetingCandidate& candidate,
                                                                                     DetectionDate now) {
    const auto found = sessionsByKey_.find(key);
    if (found != sessionsByKey_.end() && isLive(found->second, now)) {
        Session& session = found->second;
        session.lastActiveAt = now;
        if (candidate.platform != MeetingCandidate::Platform::unknown) {
            session.platform = candidate.platform;
        }
        session.appName = candidate.appName;
        if (candidate.url) {
            session.url = candidate.url;
        }
        if (candidate.meetingTitle) {
            session.meetingTitle = candidate.meetingTitle;
        }
        if (candidate.calendarEvent) {
            session.calendarEvent = candidate.calendarEvent;
        }
        session.evidence.insert(candidate.evidence.begin(), candidate.evidence.end());
        return session;
    }
    Session session{.id = "meeting-session:" + key + ":" + wholeSecondsSince1970(now),
                    .key = key,
                    .startedAt = now,
                    .lastActiveAt = now,
                    .platform = candidate.platform,
                    .appName = candidate.appName,
                    .url = candidate.url,
                    .meetingTitle = candidate.meetingTitle,
                    .calendarEvent = candidate.calendarEvent,
                    .evidence = candidate.evidence};
    return sessionsByKey_.insert_or_assign(key, std::move(session)).first->second;
}

}  // namespace tandrel
