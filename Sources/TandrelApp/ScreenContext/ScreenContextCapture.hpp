#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "Platform/Imaging/RGBImage.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"

namespace tandrel {

namespace platform {
struct XWindowInfo;
}

// One recognised window of the meeting application.
struct ScreenContext {
    std::string appName;
    std::string bundleID;
    std::string ocrText;  // the recognised lines joined with "\n"; empty when the window shows no text
    Clock::WallTime capturedAt;
};

// One entry of the window list.
struct MeetingWindowCandidate {
    std::uint32_t windowID = 0;
    std::int32_t ownerPID = 0;
    std::int32_t layer = 0;  // 0 for an application's ordinary windows
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string title;
    bool operator==(const MeetingWindowCandidate&) const = default;
};

// Takes one picture of the meeting application's focused window and reads its text, while that
// application is frontmost and permitted. Holds nothing between calls; any thread.
class ScreenContextCapture {
public:
    using Recognizer = std::function<std::string(const platform::RGBImage&)>;

    static constexpr double minimumOverlap = 0.75;
    static constexpr double distanceLimit = 160;
    static constexpr double ambiguityMargin = 0.5;

    // `recognize` reads the text of a window image (Tesseract by default; throws when it fails).
    ScreenContextCapture(ScreenContextDesktop desktop, Clock& clock, Recognizer recognize = {});

    // The text of the permitted frontmost application's focused window; none when it is not
    // permitted, its window cannot be told apart or imaged, recognition failed, or another
    // application came to the front before the text was read. Runs on the background pool,
    // never throws.
    Task<std::optional<ScreenContext>> captureOnce(MeetingContextCaptureScope scope) const;

    // The window-list entry of a window known through accessibility: the owner's ordinary window
    // that covers at least 75 % of the smaller frame, a title match first, then the closest frame
    // within 160 points; none when two fit within 0.5 points of each other.
    static std::optional<std::uint32_t> focusedWindowID(const std::vector<MeetingWindowCandidate>& candidates, std::int32_t ownerPID,
                                                        const MeetingFocusedWindow& focused);
    // The candidate of an X window; none without an owning process.
    static std::optional<MeetingWindowCandidate> windowCandidate(const platform::XWindowInfo& window);

private:
    std::optional<ScreenContext> captureNow(const MeetingContextCaptureScope& scope) const;

    DictationContextCapture context_;
    Clock& clock_;
    Recognizer recognize_;
};

}  // namespace tandrel
