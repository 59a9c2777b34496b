#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"

#include <algorithm>
#include <iterator>

#include "Concurrency/BackgroundPool.hpp"
#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"
#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"

namespace tandrel {

namespace {

// Each read of a browser waits at most this long; a browser that lets one time out is asked
// nothing more in that pass.
constexpr std::chrono::milliseconds browserReadTimeout{400};

}  // namespace

void BrowserActiveTabProbeCompletion::resume(BrowserActiveTabProbeResult result) {
    {
        std::lock_guard guard(lock_);
        if (result_) {
            return;
        }
        result_ = std::move(result);
    }
    resumed_.notify_all();
}

BrowserActiveTabProbeResult BrowserActiveTabProbeCompletion::wait(std::chrono::milliseconds deadline) {
    std::unique_lock guard(lock_);
    if (!resumed_.wait_for(guard, deadline, [&] { return result_.has_value(); })) {
        result_ = BrowserActiveTabProbeResult{BrowserActiveTabProbeResult::TimedOut{}};
    }
    return *result_;
}

BrowserMeetingActivityCollector::BrowserMeetingActivityCollector(std::set<std::string> browserBundleIDs,
                                                                 double cachedMeetingTTL)
    : browserBundleIDs_(std::move(browserBundleIDs)), cachedMeetingTTL_(cachedMeetingTTL) {}

void BrowserMeetingActivityCollector::pruneCache(const std::set<std::string>& runningBrowserIDs, DetectionDate now) {
    std::erase_if(cachedMeetings_, [&](const auto& entry) {
        return !runningBrowserIDs.contains(entry.first) ||
               secondsBetween(entry.second.observedAt, now) > cachedMeetingTTL_;
    });
    std::erase_if(activeTabFallbacksAwaitingFreshResult_, [&](const std::string& id) {
        return !cachedMeetings_.contains(id);
    });
}

BrowserMeetingContext BrowserMeetingActivityCollector::context(const BrowserMeetingContext& cached,
                                                               const std::vector<RunningAppSnapshot>& runningApps) {
    BrowserMeetingContext result = cached;
    const auto app = std::ranges::find(runningApps, cached.bundleID, &RunningAppSnapshot::bundleID);
    if (app == runningApps.end()) {
        result.isFocused = false;
        return result;
    }
    result.appName = app->appName;
    result.pid = app->processIdentifier;
    result.isFocused = cached.isFocused && app->isActive;
    return result;
}

BrowserDocumentURLProbeResult BrowserMeetingActivityCollector::documentProbe(const RunningAppSnapshot& browser) {
    if (documentURLProbeProvider) {
        return documentURLProbeProvider(browser);
    }
    if (!treeTried_) {
        treeTried_ = true;
        tree_ = platform::connectAccessibilityTree(browserReadTimeout);
    }
    return tree_ ? axDocumentURLProbe(*tree_, browser.processIdentifier) : BrowserDocumentURLProbeResult{};
}

BrowserDocumentURLProbeResult BrowserMeetingActivityCollector::axDocumentURLProbe(platform::AccessibilityTree& tree,
                                                                                  std::int32_t processIdentifier) {
    const auto application = tree.application(processIdentifier);
    if (!application) {
        return {};
    }
    bool focusedNonMeeting = false;
    bool otherNonMeeting = false;
    std::set<platform::AccessibleElement> seen;
    // A Linux window has no separate main window: the focused one, then the others in list order.
    if (const auto focused = AccessibleWindows::focusedWindow(tree, *application)) {
        seen.insert(*focused);
        if (const auto url = AccessibleWindows::documentURL(tree, *focused)) {
            if (auto meeting = MeetingURLNormalizer::normalize(*url)) {
                return {BrowserDocumentURLProbeResult::Meeting{std::move(*meeting), true}};
            }
            focusedNonMeeting = true;
        }
    }
    for (const auto& window : AccessibleWindows::windows(tree, *application)) {
        if (!seen.insert(window).second) {
            continue;
        }
        if (const auto url = AccessibleWindows::documentURL(tree, window)) {
            if (auto meeting = MeetingURLNormalizer::normalize(*url)) {
                return {BrowserDocumentURLProbeResult::Meeting{std::move(*meeting), false}};
            }
            otherNonMeeting = true;
        }
    }
    if (focusedNonMeeting) {
        return {BrowserDocumentURLProbeResult::NonMeetingDocument{true}};
    }
    if (otherNonMeeting) {
        return {BrowserDocumentURLProbeResult::NonMeetingDocument{false}};
    }
    return {};
}

std::optional<std::string> BrowserMeetingActivityCollector::activeTabURLViaAccessibilitySync(platform::AccessibilityTree& tree,
                                                                                            std::int32_t processIdentifier) {
    const auto application = tree.application(processIdentifier);
    if (!application) {
        return std::nullopt;
    }
    const auto window = AccessibleWindows::focusedWindow(tree, *application);
    if (!window) {
        return std::nullopt;
    }
    // Deeper than the document probe looks: a page nested in the browser's own panels.
    return AccessibleWindows::documentURL(tree, *window, 60, 4000);
}

BrowserActiveTabProbeResult BrowserMeetingActivityCollector::activeTabURLViaAccessibility(const RunningAppSnapshot& browser,
                                                                                          std::chrono::milliseconds deadline) {
    auto completion = std::make_shared<BrowserActiveTabProbeCompletion>();
    // The worker keeps its own connection (a bus connection serves one thread) and may outlive the
    // wait; its late answer is dropped by the completion.
    BackgroundPool::shared().post([completion, pid = browser.processIdentifier, deadline] {
        auto tree = platform::connectAccessibilityTree(deadline);
        std::optional<std::string> url = tree ? activeTabURLViaAccessibilitySync(*tree, pid) : std::nullopt;
        completion->resume(url ? BrowserActiveTabProbeResult{BrowserActiveTabProbeResult::URL{std::move(*url)}}
                               : BrowserActiveTabProbeResult{BrowserActiveTabProbeResult::NoURL{}});
    });
    return completion->wait(deadline);
}

BrowserActiveTabProbeResult BrowserMeetingActivityCollector::activeTabURL(const RunningAppSnapshot& browser) const {
    if (activeTabProbeResultProvider) {
        return activeTabProbeResultProvider(browser);
    }
    if (activeTabURLProviderOverride) {
        if (auto url = activeTabURLProviderOverride(browser)) {
            return {BrowserActiveTabProbeResult::URL{std::move(*url)}};
        }
        return {BrowserActiveTabProbeResult::NoURL{}};
    }
    return activeTabURLViaAccessibility(browser, activeTabDeadline);
}

std::vector<BrowserMeetingContext> BrowserMeetingActivityCollector::collect(
    const std::vector<RunningAppSnapshot>& runningApps, bool refresh, DetectionDate now,
    const Predicate& shouldAttemptActiveTabFallback) {
    std::vector<RunningAppSnapshot> browsers;
    std::ranges::copy_if(runningApps, std::back_inserter(browsers),
                         [&](const RunningAppSnapshot& app) { return browserBundleIDs_.contains(app.bundleID); });
    std::set<std::string> runningIDs;
    for (const auto& browser : browsers) {
        runningIDs.insert(browser.bundleID);
    }
    pruneCache(runningIDs, now);

    std::vector<BrowserMeetingContext> found;
    // A fresh connection each refreshing pass: browsers that come and go, or hung in an earlier
    // pass, are asked again.
    tree_.reset();
    treeTried_ = false;
    if (!refresh) {
        for (const auto& [id, cached] : cachedMeetings_) {
            found.push_back(context(cached.context, browsers));
        }
        return found;
    }
    for (const auto& browser : browsers) {
        const std::string& id = browser.bundleID;
        const auto record = [&](const NormalizedMeetingURL& meeting, bool focused) {
            BrowserMeetingContext meetingContext{.bundleID = id, .appName = browser.appName,
                                                 .pid = browser.processIdentifier, .url = meeting.url,
                                                 .normalizedID = meeting.id, .platform = meeting.platform,
                                                 .isFocused = focused};
            cachedMeetings_.insert_or_assign(id, CachedBrowserMeeting{meetingContext, now});
            activeTabFallbacksAwaitingFreshResult_.erase(id);
            found.push_back(std::move(meetingContext));
        };
        const auto forget = [&] {
            cachedMeetings_.erase(id);
            activeTabFallbacksAwaitingFreshResult_.erase(id);
        };
        const auto emitCached = [&] {
            if (const auto cached = cachedMeetings_.find(id); cached != cachedMeetings_.end()) {
                found.push_back(context(cached->second.context, browsers));
            }
        };
        bool nonMeetingEvidence = false;
        if (focusedDocumentURLProvider) {
            if (const auto text = focusedDocumentURLProvider(browser)) {
                if (const auto meeting = MeetingURLNormalizer::normalize(*text)) {
                    record(*meeting, browser.isActive);
                    continue;
                }
                nonMeetingEvidence = true;
            }
        }
        const auto probe = documentProbe(browser);
        if (const auto* meeting = std::get_if<BrowserDocumentURLProbeResult::Meeting>(&probe.value)) {
            record(meeting->url, meeting->isFocused && browser.isActive);
            continue;
        }
        if (const auto* other = std::get_if<BrowserDocumentURLProbeResult::NonMeetingDocument>(&probe.value);
            other != nullptr && other->isFocused) {
            nonMeetingEvidence = true;
        }
        if (shouldAttemptActiveTabFallback && shouldAttemptActiveTabFallback(id)) {
            const auto tab = activeTabURL(browser);
            if (const auto* url = std::get_if<BrowserActiveTabProbeResult::URL>(&tab.value)) {
                if (const auto meeting = MeetingURLNormalizer::normalize(url->text)) {
                    record(*meeting, browser.isActive);
                } else {
                    forget();
                }
            } else if (std::holds_alternative<BrowserActiveTabProbeResult::NoURL>(tab.value) || nonMeetingEvidence) {
                forget();
            } else {
                activeTabFallbacksAwaitingFreshResult_.insert(id);
                emitCached();
            }
            continue;
        }
        if (nonMeetingEvidence) {
            forget();
        } else if (activeTabFallbacksAwaitingFreshResult_.contains(id)) {
            emitCached();
        }
    }
    return found;
}

}  // namespace tandrel
