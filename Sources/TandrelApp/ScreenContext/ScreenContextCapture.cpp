#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <unicode/uchar.h>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Platform/TextRecognition/TextRecognition.hpp"
#include "Platform/X11/XConnection.hpp"
#include "Platform/X11/XWindowImage.hpp"
#include "Platform/X11/XWindowReader.hpp"
#include "TandrelApp/ScreenContext/ScreenContextText.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

struct CaptureFrame {
    double left;
    double top;
    double right;
    double bottom;
    double area() const { return std::max(0.0, right - left) * std::max(0.0, bottom - top); }
};

CaptureFrame frameOf(double x, double y, double width, double height) {
    // Negative sizes stand for frames drawn the other way; the edges are what counts.
    return {std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
}

}  // namespace

ScreenContextCapture::ScreenContextCapture(ScreenContextDesktop desktop, Clock& clock, Recognizer recognize)
    : context_(std::move(desktop)), clock_(clock), recognize_(std::move(recognize)) {
    if (!recognize_) {
        recognize_ = [](const platform::RGBImage& image) { return platform::recognizeText(image, currentStopToken()); };
    }
}

std::optional<MeetingWindowCandidate> ScreenContextCapture::windowCandidate(const platform::XWindowInfo& window) {
    if (!window.processID) {
        return std::nullopt;
    }
    return MeetingWindowCandidate{window.id, *window.processID, window.ordinary ? 0 : 1, static_cast<double>(window.x),
                                  static_cast<double>(window.y), static_cast<double>(window.width),
                                  static_cast<double>(window.height), window.title};
}

std::optional<std::uint32_t> ScreenContextCapture::focusedWindowID(const std::vector<MeetingWindowCandidate>& candidates,
                                                                   std::int32_t ownerPID, const MeetingFocusedWindow& focused) {
    if (focused.width <= 0 || focused.height <= 0) {
        return std::nullopt;
    }
    const CaptureFrame target = frameOf(focused.x, focused.y, focused.width, focused.height);
    std::vector<const MeetingWindowCandidate*> overlapping;
    for (const auto& candidate : candidates) {
        if (candidate.ownerPID != ownerPID || candidate.layer != 0) {
            continue;
        }
        const CaptureFrame frame = frameOf(candidate.x, candidate.y, candidate.width, candidate.height);
        const CaptureFrame shared{std::max(frame.left, target.left), std::max(frame.top, target.top),
                                  std::min(frame.right, target.right), std::min(frame.bottom, target.bottom)};
        const double smaller = std::min(frame.area(), target.area());
        if (shared.right <= shared.left || shared.bottom <= shared.top || smaller <= 0) {
            continue;
        }
        if (shared.area() / smaller >= minimumOverlap) {
            overlapping.push_back(&candidate);
        }
    }
    std::vector<const MeetingWindowCandidate*> pool;
    if (const std::string title = trimmedWhitespace(focused.title); !title.empty()) {
        for (const auto* candidate : overlapping) {
            if (icuString(candidate->title).caseCompare(icuString(title), U_FOLD_CASE_DEFAULT) == 0) {
                pool.push_back(candidate);
            }
        }
    }
    if (pool.empty()) {
        pool = overlapping;
    }
    if (pool.empty()) {
        return std::nullopt;
    }
    const auto distance = [&](const MeetingWindowCandidate& candidate) {
        const CaptureFrame frame = frameOf(candidate.x, candidate.y, candidate.width, candidate.height);
        return std::abs(frame.left - target.left) + std::abs(frame.top - target.top) +
               std::abs((frame.right - frame.left) - (target.right - target.left)) +
               std::abs((frame.bottom - frame.top) - (target.bottom - target.top));
    };
    std::vector<std::pair<double, std::uint32_t>> ranked;
    for (const auto* candidate : pool) {
        ranked.emplace_back(distance(*candidate), candidate->windowID);
    }
    std::stable_sort(ranked.begin(), ranked.end());
    if (ranked.front().first > distanceLimit) {
        return std::nullopt;
    }
    if (ranked.size() > 1 && ranked[1].first - ranked.front().first < ambiguityMargin) {
        return std::nullopt;
    }
    return ranked.front().second;
}

Task<std::optional<ScreenContext>> ScreenContextCapture::captureOnce(MeetingContextCaptureScope scope) const {
    // The window list, the image and the recognition block: off the caller's executor.
    co_await BackgroundPool::shared().schedule();
    co_return captureNow(scope);
}

std::optional<ScreenContext> ScreenContextCapture::captureNow(const MeetingContextCaptureScope& scope) const {
    const auto app = context_.meetingSourceApplication(scope);
    if (!app) {
        return std::nullopt;
    }
    const std::string appName = app->localizedName.value_or("Unknown");
    const std::string bundleID = app->bundleID.value_or("");
    const auto focused = context_.focusedMeetingWindow(*app);
    if (!focused || !scope.permits(bundleID, focused->browserURL)) {
        return std::nullopt;
    }
    const auto connection = platform::XConnection::open();
    std::vector<MeetingWindowCandidate> candidates;
    if (connection && connection->screen() != nullptr) {
        platform::XWindowReader reader(*connection);
        for (const auto& window : reader.topLevelWindows()) {
            if (window.viewable) {
                if (auto candidate = windowCandidate(window)) {
                    candidates.push_back(std::move(*candidate));
                }
            }
        }
    }
    const auto windowID = focusedWindowID(candidates, app->processIdentifier, *focused);
    if (!windowID) {
        Log::app().publicNotice("screen_context_window_unavailable");
        return std::nullopt;
    }
    auto image = platform::readWindowImage(*connection, *windowID);
    if (!image) {
        Log::app().publicError("screen_context_screenshot_capture_failed");
        return std::nullopt;
    }
    if (!context_.meetingSourceStillPermitted(scope, *app)) {
        return std::nullopt;
    }
    std::string text;
    try {
        text = recognize_(*image);
    } catch (const std::exception&) {
        Log::app().publicError("screen_context_ocr_failed");
        return std::nullopt;
    }
    image.reset();
    if (!context_.meetingSourceStillPermitted(scope, *app)) {
        return std::nullopt;
    }
    Log::app().publicNotice("screen_context_captured", {LogPublicField::count("ocr_characters", ScreenContextText::characterCount(text)),
                                                        LogPublicField::flag("empty", text.empty())});
    return ScreenContext{appName, bundleID, std::move(text), clock_.wallNow()};
}

}  // namespace tandrel
