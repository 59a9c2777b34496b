#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"

#include "MeetingPolicyKit/Detection/DetectionText.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace tandrel {

namespace {

using Platform = MeetingCandidate::Platform;
using Evidence = MeetingCandidate::Evidence;
using EvidenceSet = std::set<Evidence>;

// Slack counts as an audio source only while it both captures and plays audio.
const std::set<std::string, std::less<>>& fullDuplexAudioRequiredBundleIDs() {
    static const std::set<std::string, std::less<>> identifiers{"com.tinyspeck.slackmacgap"};
    return identifiers;
}

struct BrowserAudio {
    AudioProcessActivity process;
    std::string browserBundleID;
    std::string browserName;
};

bool belongsToBrowser(const std::string& processBundleID, const std::string& browserBundleID) {
    return processBundleID == browserBundleID || extendsBundleIdentifier(processBundleID, browserBundleID);
}

// Focused first; then Google Meet first; then by browser name.
bool tabComesBefore(const BrowserMeetingContext& lhs, const BrowserMeetingContext& rhs) {
    if (lhs.isFocused != rhs.isFocused) {
        return lhs.isFocused;
    }
    if (lhs.platform != rhs.platform) {
        return lhs.platform == Platform::googleMeet;
    }
    return lhs.appName < rhs.appName;
}

// The first of the elements kept by `keep` in a stable sort by `comesBefore`: an element
// replaces the best so far only when it strictly comes before it, so equals keep list order.
template <typename Element, typename Keep, typename ComesBefore>
std::optional<Element> firstInOrder(const std::vector<Element>& elements, Keep keep, ComesBefore comesBefore) {
    std::optional<Element> best;
    for (const auto& element : elements) {
        if (keep(element) && (!best || comesBefore(element, *best))) {
            best = element;
        }
    }
    return best;
}

template <typename Element>
bool keepAll(const Element&) {
    return true;
}

std::optional<std::int32_t> candidatePID(const AudioProcessActivity& process) {
    return process.pid >= 1 ? std::optional(process.pid) : std::nullopt;
}

EvidenceSet mediaEvidence(const MeetingSignalSnapshot& snapshot) {
    EvidenceSet evidence;
    if (snapshot.micActive) {
        evidence.insert(Evidence::micActive);
    }
    if (snapshot.cameraActive) {
        evidence.insert(Evidence::cameraActive);
    }
    return evidence;
}

EvidenceSet withEvidence(EvidenceSet evidence, std::initializer_list<Evidence> added) {
    evidence.insert(added);
    return evidence;
}

EvidenceSet tabEvidence(const MeetingSignalSnapshot& snapshot, const BrowserMeetingContext& tab, bool hasInputProcess) {
    auto evidence = withEvidence(mediaEvidence(snapshot), {Evidence::browserURL});
    if (tab.isFocused) {
        evidence.insert(Evidence::foregroundApp);
    }
    if (hasInputProcess) {
        evidence.insert(Evidence::audioInputProcess);
    }
    return evidence;
}

EvidenceSet browserAudioEvidence(const MeetingSignalSnapshot& snapshot, const std::string& browserBundleID) {
    auto evidence = withEvidence(mediaEvidence(snapshot), {Evidence::audioInputProcess});
    if (snapshot.foregroundBundleID == browserBundleID) {
        evidence.insert(Evidence::foregroundApp);
    }
    return evidence;
}

std::optional<BrowserMeetingContext> bestBrowserMeeting(const MeetingSignalSnapshot& snapshot) {
    return firstInOrder(snapshot.browserMeetings, keepAll<BrowserMeetingContext>, tabComesBefore);
}

// The first process of the browser capturing input, in list order.
std::optional<AudioProcessActivity> activeInputProcess(const std::string& browserBundleID,
                                                       const MeetingSignalSnapshot& snapshot) {
    for (const auto& process : snapshot.audioInputProcesses) {
        if (process.isRunningInput && belongsToBrowser(process.bundleID, browserBundleID)) {
            return process;
        }
    }
    return std::nullopt;
}

bool hasMediaActivity(const MeetingSignalSnapshot& snapshot) {
    return snapshot.micActive || snapshot.cameraActive ||
           std::any_of(snapshot.audioInputProcesses.begin(), snapshot.audioInputProcesses.end(),
                       [](const AudioProcessActivity& process) { return process.isRunningInput; });
}

// A meeting application capturing input, other than this one (Slack only in full duplex);
// weak applications come last, then by name.
std::optional<AudioProcessActivity> bestMeetingAudioProcess(const MeetingSignalSnapshot& snapshot,
                                                            const std::string& selfBundleID) {
    const auto& apps = MeetingCandidateResolver::dedicatedApps();
    const auto& weak = MeetingCandidateResolver::weakDedicatedAppBundleIDs();
    return firstInOrder(
        snapshot.audioInputProcesses,
        [&](const AudioProcessActivity& process) {
            return process.bundleID != selfBundleID && process.isRunningInput && apps.contains(process.bundleID) &&
                   (!fullDuplexAudioRequiredBundleIDs().contains(process.bundleID) || process.isRunningOutput);
        },
        [&](const AudioProcessActivity& lhs, const AudioProcessActivity& rhs) {
            const bool lhsWeak = weak.contains(lhs.bundleID);
            const bool rhsWeak = weak.contains(rhs.bundleID);
            return lhsWeak != rhsWeak ? !lhsWeak : lhs.appName < rhs.appName;
        });
}

// A browser process capturing input, other than this application, with its browser: browsers
// by name, then the browser's main process, then by process name.
std::optional<BrowserAudio> bestBrowserAudioProcess(const MeetingSignalSnapshot& snapshot,
                                                    const std::string& selfBundleID) {
    std::vector<BrowserAudio> found;
    for (const auto& process : snapshot.audioInputProcesses) {
        if (process.bundleID == selfBundleID || !process.isRunningInput) {
            continue;
        }
        for (const auto& [browserBundleID, browserName] : MeetingCandidateResolver::browserApps()) {
            if (belongsToBrowser(process.bundleID, browserBundleID)) {
                found.push_back(BrowserAudio{.process = process, .browserBundleID = browserBundleID,
                                             .browserName = browserName});
                break;
            }
        }
    }
    return firstInOrder(found, keepAll<BrowserAudio>, [](const BrowserAudio& lhs, const BrowserAudio& rhs) {
        if (lhs.browserBundleID != rhs.browserBundleID) {
            return lhs.browserName < rhs.browserName;
        }
        const bool lhsMain = lhs.process.bundleID == lhs.browserBundleID;
        const bool rhsMain = rhs.process.bundleID == rhs.browserBundleID;
        return lhsMain != rhsMain ? lhsMain : lhs.process.appName < rhs.process.appName;
    });
}

// The running meeting application to name in a calendar-only candidate: active ones first.
// Slack is never chosen for merely running.
std::optional<RunningAppInfo> bestApp(const MeetingSignalSnapshot& snapshot, const std::string& selfBundleID) {
    return firstInOrder(
        snapshot.runningApps,
        [&](const RunningAppInfo& app) {
            return app.bundleID != selfBundleID && MeetingCandidateResolver::dedicatedApps().contains(app.bundleID) &&
                   !fullDuplexAudioRequiredBundleIDs().contains(app.bundleID);
        },
        [](const RunningAppInfo& lhs, const RunningAppInfo& rhs) { return lhs.isActive && !rhs.isActive; });
}

}  // namespace

const std::map<std::string, MeetingCandidateResolver::DedicatedApp, std::less<>>&
MeetingCandidateResolver::dedicatedApps() {
    static const std::map<std::string, DedicatedApp, std::less<>> apps{
        {"us.zoom.xos", {"Zoom", Platform::zoom}},
        {"us.zoom.ZoomPhone", {"Zoom Phone", Platform::zoom}},
        {"com.apple.FaceTime", {"FaceTime", Platform::facetime}},
        {"com.microsoft.teams2", {"Teams", Platform::teams}},
        {"com.microsoft.teams", {"Teams", Platform::teams}},
        {"com.tinyspeck.slackmacgap", {"Slack", Platform::slack}},
        {"com.webex.meetingmanager", {"Webex", Platform::webex}},
        {"com.cisco.webexmeetingsapp", {"Webex", Platform::webex}},
        {"net.whatsapp.WhatsApp", {"WhatsApp", Platform::whatsApp}},
    };
    return apps;
}

const std::map<std::string, std::string, std::less<>>& MeetingCandidateResolver::browserApps() {
    static const std::map<std::string, std::string, std::less<>> browsers{
        {"com.google.Chrome", "Chrome"},       {"com.brave.Browser", "Brave"}, {"company.thebrowser.Browser", "Arc"},
        {"com.microsoft.edgemac", "Edge"},     {"com.apple.Safari", "Safari"},
    };
    return browsers;
}

const std::set<std::string, std::less<>>& MeetingCandidateResolver::weakDedicatedAppBundleIDs() {
    static const std::set<std::string, std::less<>> identifiers{"com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp"};
    return identifiers;
}

MeetingCandidateResolver::MeetingCandidateResolver(double appAudioSessionIdleTimeout)
    : selfBundleID(applicationBundleIdentifier), appAudioSessionIdleTimeout_(appAudioSessionIdleTimeout) {}

void MeetingCandidateResolver::pruneSessions(DetectionDate now) {
    std::erase_if(appAudioSessions_, [&](const auto& entry) {
        return secondsBetween(entry.second.lastSeenAt, now) > appAudioSessionIdleTimeout_;
    });
}

std::string MeetingCandidateResolver::appAudioSessionID(const std::string& bundleID, std::string_view prefix,
                                                        DetectionDate now) {
    const auto existing = appAudioSessions_.find(bundleID);
    if (existing != appAudioSessions_.end() &&
        secondsBetween(existing->second.lastSeenAt, now) <= appAudioSessionIdleTimeout_) {
        existing->second.lastSeenAt = now;
        return existing->second.id;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    auto id = std::string(prefix) + ":" + bundleID + ":session:" + std::to_string(seconds);
    appAudioSessions_.insert_or_assign(bundleID, AppAudioSession{.id = id, .lastSeenAt = now});
    return id;
}

std::optional<MeetingCandidate> MeetingCandidateResolver::resolve(const MeetingSignalSnapshot& snapshot) {
    const DetectionDate now = snapshot.now;
    pruneSessions(now);
    const auto& calendar = snapshot.calendarEvent;
    const auto calendarTitle = calendar ? std::optional(calendar->title()) : std::nullopt;

    const auto tab = bestBrowserMeeting(snapshot);
    if (tab) {
        if (const auto input = activeInputProcess(tab->bundleID, snapshot)) {  // A: tab with audio
            return MeetingCandidate(tab->normalizedID, tab->platform, tab->appName, tab->url,
                                    tabEvidence(snapshot, *tab, true), now, calendarTitle, calendar, tab->bundleID,
                                    candidatePID(*input), appAudioSessionID(tab->bundleID, "browser", now));
        }
        if (tab->isFocused) {  // B: focused tab
            return MeetingCandidate(tab->normalizedID, tab->platform, tab->appName, tab->url,
                                    tabEvidence(snapshot, *tab, false), now, calendarTitle, calendar, tab->bundleID,
                                    tab->pid, std::nullopt);
        }
    }
    if (!hasMediaActivity(snapshot)) {
        return std::nullopt;
    }

    if (calendar) {
        const std::string calendarID = "cal:" + calendar->id();
        if (tab) {  // C: calendar with an unfocused tab without audio
            return MeetingCandidate(calendarID + ":" + tab->normalizedID, tab->platform, tab->appName, tab->url,
                                    withEvidence(tabEvidence(snapshot, *tab, false), {Evidence::calendarEvent}), now,
                                    calendarTitle, calendar, tab->bundleID, tab->pid, std::nullopt);
        }
        if (const auto app = bestMeetingAudioProcess(snapshot, selfBundleID)) {  // D: calendar with meeting app
            return MeetingCandidate(
                calendarID, dedicatedApps().find(app->bundleID)->second.platform, app->appName, std::nullopt,
                withEvidence(mediaEvidence(snapshot), {Evidence::calendarEvent, Evidence::audioInputProcess}), now,
                calendarTitle, calendar, app->bundleID, candidatePID(*app),
                appAudioSessionID(app->bundleID, "app", now));
        }
        if (const auto browser = bestBrowserAudioProcess(snapshot, selfBundleID)) {  // E: calendar, browser audio
            return MeetingCandidate(
                calendarID, Platform::unknown, browser->browserName, std::nullopt,
                withEvidence(browserAudioEvidence(snapshot, browser->browserBundleID), {Evidence::calendarEvent}), now,
                calendarTitle, calendar, browser->browserBundleID, candidatePID(browser->process),
                appAudioSessionID(browser->browserBundleID, "browser", now));
        }
        const auto running = bestApp(snapshot, selfBundleID);  // F: calendar only
        const DedicatedApp* known = running ? &dedicatedApps().find(running->bundleID)->second : nullptr;
        return MeetingCandidate(calendarID, known ? known->platform : Platform::unknown,
                                known ? known->name : "Meeting", std::nullopt,
                                withEvidence(mediaEvidence(snapshot), {Evidence::calendarEvent}), now, calendarTitle,
                                calendar, running ? std::optional(running->bundleID) : std::nullopt, std::nullopt,
                                std::nullopt);
    }

    // Without a calendar event an unfocused tab without audio does not count.
    if (const auto browser = bestBrowserAudioProcess(snapshot, selfBundleID)) {  // G: browser audio
        auto sessionID = appAudioSessionID(browser->browserBundleID, "browser", now);
        return MeetingCandidate(std::move(sessionID), Platform::unknown, browser->browserName, std::nullopt,
                                browserAudioEvidence(snapshot, browser->browserBundleID), now, std::nullopt,
                                std::nullopt, browser->browserBundleID, candidatePID(browser->process), std::nullopt);
    }
    if (const auto app = bestMeetingAudioProcess(snapshot, selfBundleID)) {  // H: meeting application
        auto sessionID = appAudioSessionID(app->bundleID, "app", now);
        return MeetingCandidate(
            std::move(sessionID), dedicatedApps().find(app->bundleID)->second.platform, app->appName, std::nullopt,
            withEvidence(mediaEvidence(snapshot), {Evidence::audioInputProcess, Evidence::dedicatedApp}), now,
            std::nullopt, std::nullopt, app->bundleID, candidatePID(*app), std::nullopt);
    }
    return std::nullopt;
}

}  // namespace tandrel
