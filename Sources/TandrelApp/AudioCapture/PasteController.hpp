#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "TandrelApp/AudioCapture/PasteboardProviding.hpp"

namespace tandrel {

// Puts text into the application that has the keyboard focus: by pasting (the text goes on the
// clipboard, Control+V is sent, and the clipboard the user had is put back 0.55 s later unless
// someone copied meanwhile) or by typing it key by key. Keys are made up through the X server
// (XTest), which reaches X11 windows and, on a Wayland desktop, XWayland windows only: where the
// focused window cannot get them, a paste leaves the text on the clipboard and says so once.
// Static operations only.
class PasteController {
public:
    using Work = std::function<void()>;
    using Schedule = std::function<void(double delaySeconds, Work work)>;
    // Sends the paste chord; false when it cannot reach the focused window.
    using PasteAction = std::function<bool()>;
    // Types one keysym; false when it did not reach the focused window.
    using KeyEventPoster = std::function<bool(std::uint32_t keysym)>;
    // Tells the user something about a paste that did not happen as asked.
    using Notice = std::function<void(std::string_view message)>;

    static constexpr double pasteDelaySeconds = 0.05;
    static constexpr double restoreDelaySeconds = 0.5;
    static constexpr std::string_view plainStringType = "text/plain";
    static constexpr std::string_view leftOnClipboardMessage = "Dictation is on the clipboard: press Ctrl+V";
    static constexpr std::string_view clipboardUnavailableMessage =
        "Dictation could not be put on the clipboard, so nothing was pasted";

    // Pastes `text` (nothing for an empty one) through `pasteboard`; returns at once, the chord
    // and the restore run through `schedule`. When the chord cannot reach the focused window the
    // text stays on the clipboard and `notice` gets leftOnClipboardMessage; when the text cannot
    // be written (or there is no pasteboard: no X display) the clipboard is put back, nothing is
    // sent and `notice` gets clipboardUnavailableMessage. Call it on the main thread.
    static void paste(const std::string& text, std::shared_ptr<PasteboardProviding> pasteboard,
                      PasteAction simulatePasteAction = simulatePaste, Schedule schedule = scheduleOnMain,
                      Notice notice = logNotice);

    // Types the UTF-8 `text` now, on the caller's thread, one key per code point (line feed as
    // Return), in order and without delay. Returns whether every key reached the focused window;
    // where the window cannot take made-up keys at all, nothing is typed.
    static bool typeText(std::string_view text, const KeyEventPoster& postKeyEvent = postKeyEventToFocusedWindow);

    // The clipboard's items with the types that gave bytes; items without any are left out.
    static SavedClipboard saveClipboard(const PasteboardProviding& pasteboard);
    // Empties the clipboard and, unless `saved` is empty, writes its items back in order.
    static void restoreClipboard(const SavedClipboard& saved, PasteboardProviding& pasteboard);

    // Control+V to the focused window, unless it cannot take made-up keys.
    static bool simulatePaste();
    // One key to the focused window. A keysym the layout lacks is bound to a spare key that is
    // given back restoreDelaySeconds later on the main thread.
    static bool postKeyEventToFocusedWindow(std::uint32_t keysym);
    // Runs `work` on the Qt main thread after `delaySeconds`; without a Qt application, on the
    // caller's thread after waiting that long.
    static void scheduleOnMain(double delaySeconds, Work work);
    // Logs that the text stayed on the clipboard, for callers that show no notice of their own.
    static void logNotice(std::string_view message);
};

}  // namespace tandrel
