#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/NormalizedMeetingURL.hpp"
#include "TandrelApp/Workspace/RunningAppSnapshot.hpp"

namespace tandrel {

// What the document probe found in a browser's windows.
struct BrowserDocumentURLProbeResult {
    struct Meeting {
        NormalizedMeetingURL url;
        bool isFocused;
    };
    struct NonMeetingDocument {
        bool isFocused;
    };
    struct NoDocumentURL {};
    std::variant<Meeting, NonMeetingDocument, NoDocumentURL> value = NoDocumentURL{};
};

// What the active-tab probe found.
struct BrowserActiveTabProbeResult {
    struct URL {
        std::string text;
    };
    struct NoURL {};
    struct TimedOut {};
    std::variant<URL, NoURL, TimedOut> value = NoURL{};
};

// Finds meeting pages open in the supported browsers, at most one per browser, with a cache of
// the last meeting seen in each browser for 30 s, so that passes without a refresh, and probes
// that timed out, still report a meeting seen a moment ago. The caller decides timing: whether a
// pass refreshes, and whether a browser may be asked for its active tab. Logs nothing, never fails.
// Two probes stand behind seams: the document probe reads the document address of the browser's
// windows from the accessibility tree where the browser exposes it; the active-tab probe asks
// the browser itself. Without a provider, a probe finds nothing (no evidence). Not thread-safe;
// one pass at a time, on the detection service's executor.
class BrowserMeetingActivityCollector {
public:
    using Predicate = std::function<bool(const std::string& bundleID)>;

    BrowserMeetingActivityCollector(std::set<std::string> browserBundleIDs, double cachedMeetingTTL);

    // Replace the probes; absent ones find nothing.
    std::function<std::optional<std::string>(const RunningAppSnapshot&)> focusedDocumentURLProvider;
    std::function<BrowserDocumentURLProbeResult(const RunningAppSnapshot&)> documentURLProbeProvider;
    std::function<std::optional<std::string>(const RunningAppSnapshot&)> activeTabURLProviderOverride;
    std::function<BrowserActiveTabProbeResult(const RunningAppSnapshot&)> activeTabProbeResultProvider;

    // The meetings of the running browsers, in the order of `runningApps`. `shouldAttemptActiveTabFallback`
    // is asked at most once per browser, only for one in which nothing else found a meeting.
    std::vector<BrowserMeetingContext> collect(const std::vector<RunningAppSnapshot>& runningApps, bool refresh,
                                               DetectionDate now, const Predicate& shouldAttemptActiveTabFallback);

    std::size_t cachedMeetingCount() const { return cachedMeetings_.size(); }

private:
    struct CachedBrowserMeeting {
        BrowserMeetingContext context;
        DetectionDate observedAt;
    };

    void pruneCache(const std::set<std::string>& runningBrowserIDs, DetectionDate now);
    static BrowserMeetingContext context(const BrowserMeetingContext& cached,
                                         const std::vector<RunningAppSnapshot>& runningApps);
    BrowserActiveTabProbeResult activeTabURL(const RunningAppSnapshot& browser) const;
    BrowserDocumentURLProbeResult documentProbe(const RunningAppSnapshot& browser) const;

    std::set<std::string> browserBundleIDs_;
    double cachedMeetingTTL_;
    std::map<std::string, CachedBrowserMeeting> cachedMeetings_;
    std::set<std::string> activeTabFallbacksAwaitingFreshResult_;
};

}  // namespace tandrel
