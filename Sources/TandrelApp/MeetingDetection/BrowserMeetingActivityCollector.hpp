#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/NormalizedMeetingURL.hpp"
#include "Platform/Accessibility/AccessibilityTree.hpp"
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

// The hand-over between the active-tab probe's worker, its deadline and the waiting pass: only
// the first result is kept; later ones are dropped. Thread-safe.
class BrowserActiveTabProbeCompletion {
public:
    void resume(BrowserActiveTabProbeResult result);
    // The first result, or timedOut when none came within `deadline`.
    BrowserActiveTabProbeResult wait(std::chrono::milliseconds deadline);

private:
    std::mutex lock_;
    std::condition_variable resumed_;
    std::optional<BrowserActiveTabProbeResult> result_;
};

// Finds meeting pages open in the supported browsers, at most one per browser, with a cache of
// the last meeting seen in each browser for 30 s, so that passes without a refresh, and probes
// that timed out, still report a meeting seen a moment ago. The caller decides timing: whether a
// pass refreshes, and whether a browser may be asked for its active tab. Logs nothing, never fails.
// Two probes, each behind a seam: the document probe reads the page shown in each of the
// browser's windows from its accessible tree (AT-SPI), the focused window first; the active-tab
// probe looks deeper through the focused window's tree for the showing tab, on a worker thread,
// and gives up after 1.8 s. A browser that serves no accessible tree gives no evidence. Not
// thread-safe; one pass at a time, on the detection service's executor.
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

    static constexpr std::chrono::milliseconds activeTabDeadline{1800};
    // The accessible-tree forms of the two probes.
    static BrowserDocumentURLProbeResult axDocumentURLProbe(platform::AccessibilityTree& tree, std::int32_t processIdentifier);
    static std::optional<std::string> activeTabURLViaAccessibilitySync(platform::AccessibilityTree& tree,
                                                                       std::int32_t processIdentifier);

private:
    struct CachedBrowserMeeting {
        BrowserMeetingContext context;
        DetectionDate observedAt;
    };

    void pruneCache(const std::set<std::string>& runningBrowserIDs, DetectionDate now);
    static BrowserMeetingContext context(const BrowserMeetingContext& cached,
                                         const std::vector<RunningAppSnapshot>& runningApps);
    BrowserActiveTabProbeResult activeTabURL(const RunningAppSnapshot& browser) const;
    BrowserDocumentURLProbeResult documentProbe(const RunningAppSnapshot& browser);
    static BrowserActiveTabProbeResult activeTabURLViaAccessibility(const RunningAppSnapshot& browser,
                                                                    std::chrono::milliseconds deadline);

    std::set<std::string> browserBundleIDs_;
    double cachedMeetingTTL_;
    std::map<std::string, CachedBrowserMeeting> cachedMeetings_;
    std::set<std::string> activeTabFallbacksAwaitingFreshResult_;
    // The accessibility bus of one refreshing pass, connected when first needed.
    std::unique_ptr<platform::AccessibilityTree> tree_;
    bool treeTried_ = false;
};

}  // namespace tandrel
