#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Accessibility/AccessibilityTree.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"
#include "TandrelApp/ScreenContext/DictationContext.hpp"
#include "TandrelApp/ScreenContext/ScreenContextDesktop.hpp"

namespace tandrel {

// Reads what the user works in, through the accessibility trees: the front application's name
// and identity, the text before the caret and the selection of its focused element, the page of
// a known browser; and decides which application's window a meeting capture may read. Every
// failed read degrades to an empty or absent value; nothing throws. A password field is never
// read. Keeps no state between calls; any thread (the accessibility reads take the shared
// connection's lock).
class DictationContextCapture {
public:
    static constexpr std::int64_t documentContextCharacters = 200;
    static constexpr std::int64_t largestWholeValueCharacters = 5000;
    static constexpr std::int64_t unparsedLocationCharacters = 100;

    explicit DictationContextCapture(ScreenContextDesktop desktop) : desktop_(std::move(desktop)) {}

    // The context of the frontmost application. Logs "dictation_context_captured" (counts only).
    DictationContext capture() const;
    // The context of `app` (none: nothing is read), named `appName` and `bundleID` when given,
    // with `browserURL` as its location. Logs "dictation_context_captured".
    DictationContext capture(const std::optional<ScreenContextApplication>& app, std::optional<std::string> browserURL,
                             std::optional<std::string> appName, std::optional<std::string> bundleID) const;

    static std::string formatForPrompt(const DictationContext& context);
    static std::string formatForStorage(const DictationContext& context);

    // The application's focused window with a non-empty size; none when unreadable.
    std::optional<MeetingFocusedWindow> focusedMeetingWindow(const ScreenContextApplication& app) const;
    // The frontmost application when `scope` permits it and its focused window's page.
    std::optional<ScreenContextApplication> meetingSourceApplication(const MeetingContextCaptureScope& scope) const;
    // Whether the same process is still frontmost, under the same identity (case ignored), and
    // the scope still permits it and its page.
    bool meetingSourceStillPermitted(const MeetingContextCaptureScope& scope, const ScreenContextApplication& capturedApp) const;

    // The page of the focused window, for the six known browsers only: host and path of its
    // address, or the first 100 characters of a location that is no URL.
    std::optional<std::string> browserURL(const ScreenContextApplication& app) const;

    // Up to `maxChars` characters before the caret (or the selection's start) of `element`; see
    // the .cpp for the fallback through the whole value.
    static std::string textBeforeCursor(platform::AccessibilityTree& tree, const platform::AccessibleElement& element,
                                        std::int64_t maxChars);
    // The host and path of a page address; the first 100 characters of a text that is no URL.
    static std::string browserLocation(const std::string& document);
    static bool isKnownBrowser(const std::string& bundleID);

private:
    std::optional<std::string> browserURL(platform::AccessibilityTree& tree, const ScreenContextApplication& app,
                                          const platform::AccessibleElement& window) const;

    ScreenContextDesktop desktop_;
};

// The focused window and the focused element of an application's accessible tree: the window its
// toolkit marks active, and in it (else in any window) the element that holds the keyboard focus.
namespace ScreenContextElements {
std::optional<platform::AccessibleElement> focusedWindow(platform::AccessibilityTree& tree, std::int32_t processIdentifier);
std::optional<platform::AccessibleElement> focusedUIElement(platform::AccessibilityTree& tree, std::int32_t processIdentifier);
}  // namespace ScreenContextElements

}  // namespace tandrel
