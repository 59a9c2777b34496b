#include "TandrelApp/AudioCapture/PasteController.hpp"

#include <unicode/utf8.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/X11/XSyntheticKeyboard.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The one made-up keyboard of the process, opened on first use and again after a lost connection.
struct SharedKeyboard {
    std::mutex lock;
    std::unique_ptr<platform::XSyntheticKeyboard> keyboard;
    bool releaseScheduled = false;

    static SharedKeyboard& instance() {
        static SharedKeyboard shared;
        return shared;
    }
    // With `lock` held.
    platform::XSyntheticKeyboard* connected() {
        if (!keyboard || !keyboard->isConnected()) {
            keyboard = platform::XSyntheticKeyboard::open();
        }
        return keyboard.get();
    }
};

}  // namespace

void PasteController::paste(const std::string& text, std::shared_ptr<PasteboardProviding> pasteboard,
                            PasteAction simulatePasteAction, Schedule schedule, Notice notice) {
    if (text.empty()) {
        return;
    }
    if (!pasteboard) {
        notice(clipboardUnavailableMessage);
        return;
    }
    SavedClipboard saved = saveClipboard(*pasteboard);
    pasteboard->clearContents();
    if (!pasteboard->setString(text, std::string(plainStringType))) {
        // Control+V would paste whatever else is there: put back what was, send nothing.
        restoreClipboard(saved, *pasteboard);
        notice(clipboardUnavailableMessage);
        return;
    }
    const std::int64_t expectedChangeCount = pasteboard->changeCount();
    schedule(pasteDelaySeconds, [pasteboard, saved = std::move(saved), expectedChangeCount, simulatePasteAction,
                                 schedule, notice]() mutable {
        if (!simulatePasteAction()) {
            notice(leftOnClipboardMessage);  // the text stays: the user can still paste it
            return;
        }
        schedule(restoreDelaySeconds, [pasteboard, saved = std::move(saved), expectedChangeCount] {
            // Someone copied since: their content stays.
            if (pasteboard->changeCount() == expectedChangeCount) {
                restoreClipboard(saved, *pasteboard);
            }
        });
    });
}

SavedClipboard PasteController::saveClipboard(const PasteboardProviding& pasteboard) {
    SavedClipboard saved;
    const std::optional<std::vector<PasteboardItem>> items = pasteboard.pasteboardItems();
    if (!items) {
        return saved;
    }
    for (const PasteboardItem& item : *items) {
        SavedPasteboardItem kept;
        for (const PasteboardEntry& entry : item) {
            if (entry.data) {
                kept.emplace_back(entry.type, *entry.data);
            }
        }
        if (!kept.empty()) {
            saved.push_back(std::move(kept));
        }
    }
    return saved;
}

void PasteController::restoreClipboard(const SavedClipboard& saved, PasteboardProviding& pasteboard) {
    pasteboard.clearContents();
    if (saved.empty()) {
        return;
    }
    pasteboard.writeObjects(saved);
}

bool PasteController::typeText(std::string_view text, const KeyEventPoster& postKeyEvent) {
    bool everyKeyDelivered = true;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(text.data(), offset, length, codePoint);
        const std::optional<std::uint32_t> keysym =
            codePoint < 0 ? std::nullopt : platform::XSyntheticKeyboard::keysymForCodePoint(static_cast<char32_t>(codePoint));
        if (!keysym || !postKeyEvent(*keysym)) {
            everyKeyDelivered = false;
        }
    }
    return everyKeyDelivered;
}

bool PasteController::simulatePaste() {
    SharedKeyboard& shared = SharedKeyboard::instance();
    std::lock_guard guard(shared.lock);
    platform::XSyntheticKeyboard* keyboard = shared.connected();
    if (keyboard == nullptr) {
        Log::app().publicError("failed_to_create_event_source_for_paste");
        return false;
    }
    if (!keyboard->focusedWindowTakesInput(platform::isWaylandSession())) {
        Log::app().publicNotice("paste_target_takes_no_x_input");
        return false;
    }
    return keyboard->sendPasteChord();
}

bool PasteController::postKeyEventToFocusedWindow(std::uint32_t keysym) {
    SharedKeyboard& shared = SharedKeyboard::instance();
    std::lock_guard guard(shared.lock);
    platform::XSyntheticKeyboard* keyboard = shared.connected();
    if (keyboard == nullptr) {
        Log::app().publicError("failed_to_create_event_source_for_typetext");
        return false;
    }
    if (!keyboard->focusedWindowTakesInput(platform::isWaylandSession())) {
        return false;
    }
    const bool delivered = keyboard->typeKeysym(keysym);
    if (keyboard->hasTemporaryKeys() && !shared.releaseScheduled) {
        shared.releaseScheduled = true;
        scheduleOnMain(restoreDelaySeconds, [] {
            SharedKeyboard& later = SharedKeyboard::instance();
            std::lock_guard laterGuard(later.lock);
            later.releaseScheduled = false;
            if (later.keyboard) {
                later.keyboard->releaseTemporaryKeys();
            }
        });
    }
    return delivered;
}

void PasteController::scheduleOnMain(double delaySeconds, Work work) {
    QCoreApplication* application = QCoreApplication::instance();
    const auto milliseconds = static_cast<int>(delaySeconds * 1000.0 + 0.5);
    if (application == nullptr) {
        // No main loop to come back to: the caller's thread waits out the delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        work();
        return;
    }
    // The timer must belong to the main thread, whichever thread asks.
    QMetaObject::invokeMethod(
        application, [application, milliseconds, work = std::move(work)]() mutable {
            QTimer::singleShot(milliseconds, application, std::move(work));
        },
        Qt::QueuedConnection);
}

void PasteController::logNotice(std::string_view message) {
    if (message == leftOnClipboardMessage) {
        Log::app().publicNotice("paste_left_on_clipboard");
    } else {
        Log::app().publicError("paste_clipboard_write_failed");
    }
}

}  // namespace tandrel
