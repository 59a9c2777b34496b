#include "TandrelApp/MeetingDetection/DesktopApplicationStore.hpp"

#include <set>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "Platform/X11/XWindowReader.hpp"
#include "TandrelApp/MeetingDetection/LinuxApplicationIdentities.hpp"

namespace tandrel {

DesktopApplicationStore::Source DesktopApplicationStore::desktopWindows() {
    return [] {
        RunningApplications result;
        const auto reader = platform::XWindowReader::open();
        if (!reader) {
            return result;
        }
        const auto& identities = LinuxApplicationIdentities::shipped();
        const auto active = reader->activeWindow();
        std::optional<std::int32_t> activePID;
        if (active) {
            if (const auto window = reader->window(*active)) {
                activePID = window->processID;
            }
        }
        std::set<std::int32_t> seen;
        for (const auto& window : reader->topLevelWindows()) {
            if (!window.processID || !seen.insert(*window.processID).second) {
                continue;
            }
            const auto bundleID = identities.bundleIDOfProcess(*window.processID);
            if (!bundleID) {
                continue;
            }
            const auto browser = MeetingCandidateResolver::browserApps().find(*bundleID);
            RunningAppSnapshot app{.bundleID = *bundleID,
                                   .appName = browser != MeetingCandidateResolver::browserApps().end() ? browser->second
                                                                                                       : *bundleID,
                                   .processIdentifier = *window.processID,
                                   .isActive = activePID == window.processID};
            if (app.isActive) {
                result.foregroundBundleID = app.bundleID;
            }
            result.apps.push_back(std::move(app));
        }
        return result;
    };
}

void DesktopApplicationStore::start() {
    if (isStarted_) {
        return;
    }
    isStarted_ = true;
    current_ = source_ ? source_() : RunningApplications{};
}

void DesktopApplicationStore::stop() {
    if (!isStarted_) {
        return;
    }
    isStarted_ = false;
    current_ = {};
}

void DesktopApplicationStore::refresh() {
    if (!isStarted_ || !source_) {
        return;
    }
    const auto foreground = current_.foregroundBundleID;
    current_ = source_();
    if (current_.foregroundBundleID != foreground && onChanged) {
        onChanged(MeetingDetectionTrigger::workspaceActivated);
    }
}

}  // namespace tandrel
