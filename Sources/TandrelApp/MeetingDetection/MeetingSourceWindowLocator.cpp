#include "TandrelApp/MeetingDetection/MeetingSourceWindowLocator.hpp"

namespace tandrel {

namespace {

std::int64_t area(const QRect& rect) {
    return rect.isEmpty() ? 0 : static_cast<std::int64_t>(rect.width()) * rect.height();
}

QRect rectOf(const platform::XWindowInfo& window) {
    return {window.x, window.y, static_cast<int>(window.width), static_cast<int>(window.height)};
}

}  // namespace

MeetingSourceWindowLocator::DesktopSource MeetingSourceWindowLocator::x11Desktop() {
    return [] {
        Desktop desktop;
        if (const auto reader = platform::XWindowReader::open()) {
            desktop.activeWindow = reader->activeWindow();
            desktop.windows = reader->topLevelWindows();
        }
        desktop.runningApps = DesktopApplicationStore::desktopWindows()().apps;
        return desktop;
    };
}

std::optional<std::size_t> MeetingSourceWindowLocator::screenContaining(const QRect& window,
                                                                       const std::vector<NotificationScreen>& screens) {
    if (screens.empty()) {
        return std::nullopt;
    }
    const QPoint centre = window.center();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(centre)) {
            return i;
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < screens.size(); ++i) {
        if (area(window.intersected(screens[i].frame)) > area(window.intersected(screens[best].frame))) {
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> MeetingSourceWindowLocator::screen(const MeetingCandidate& candidate) const {
    const Desktop desktop = desktop_ ? desktop_() : Desktop{};
    const auto screens = screens_ ? screens_() : std::vector<NotificationScreen>{};
    const auto tryProcess = [&](std::int32_t pid) -> std::optional<std::size_t> {
        if (desktop.activeWindow) {
            for (const auto& window : desktop.windows) {
                if (window.id == *desktop.activeWindow && window.processID == pid && window.width > 0 && window.height > 0) {
                    if (auto found = screenContaining(rectOf(window), screens)) {
                        return found;
                    }
                }
            }
        }
        const platform::XWindowInfo* largest = nullptr;
        for (const auto& window : desktop.windows) {
            if (window.processID == pid && window.width > 0 && window.height > 0 &&
                (largest == nullptr || area(rectOf(window)) > area(rectOf(*largest)))) {
                largest = &window;
            }
        }
        return largest != nullptr ? screenContaining(rectOf(*largest), screens) : std::nullopt;
    };
    if (candidate.sourcePID) {
        if (auto found = tryProcess(*candidate.sourcePID)) {
            return found;
        }
    }
    if (candidate.sourceBundleID) {
        for (const bool activeOnly : {true, false}) {
            for (const auto& app : desktop.runningApps) {
                if (app.bundleID == *candidate.sourceBundleID && (!activeOnly || app.isActive)) {
                    if (auto found = tryProcess(app.processIdentifier)) {
                        return found;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
