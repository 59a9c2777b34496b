#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"

#include <algorithm>
#include <iterator>

#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"

namespace tandrel {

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

BrowserDocumentURLProbeResult BrowserMeetingActivityCollector::documentProbe(const RunningAppSnapshot& browser) const {
    return documentURLProbeProvider ? documentURLProbeProvider(browser) : BrowserDocumentURLProbeResult{};
}

BrowserActiveTabProbeResult BrowserMeetingActivityCollector::activeTabURL(const RunningAppSnapshot& browser) const {
    if (activeTabProbeResultProvider) {
        return activeTabProbeResultProvider(browser);
    }
    if (activeTabURLProviderOverride) {
        if (auto url = activeTabURLProviderOverride(browser)) {
            return {BrowserActiveTabProbeResult::URL{std::move(*url)}};
        }
    }
    return {BrowserActiveTabProbeResult::NoURL{}};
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
