#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "TandrelApp/AppShell/HotkeyEventSource.hpp"

class QSocketNotifier;

namespace tandrel {

namespace platform {
class XKeyboardEvents;
}

// The desktop's key events from the X server, read on the main thread from the Qt event loop.
//
// It observes every key press and release of every keyboard (XInput2 raw events on the root
// window): push-to-talk on a bare modifier needs them, since a modifier held alone produces no
// key event that a client could grab, and the keys that end such a hold (Escape, any other key)
// must be seen whatever window has the focus. Observed keys still reach the focused application.
// A combination shortcut is in addition held by a passive grab, which suffices to keep the
// combination itself out of the focused window. Without an X display (Wayland without XWayland)
// or without XInput 2.1, start() logs why and returns false.
class X11HotkeyEventSource final : public HotkeyEventSource {
public:
    // Reported for keys that no shortcut can name; they still end a held press.
    static constexpr std::uint16_t unmappedKeyCode = 0xFFFE;

    X11HotkeyEventSource();
    ~X11HotkeyEventSource() override;

    bool start(Handler handler) override;
    void stop() override;
    void grabCombination(std::uint64_t modifiers, std::uint16_t keyCode) override;

private:
    void readPendingEvents();
    void deliver(std::uint16_t keyCode, bool pressed);
    std::uint64_t currentFlags() const;

    std::unique_ptr<platform::XKeyboardEvents> keyboard_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    std::set<std::uint16_t> modifiersDown_;
    std::set<std::uint16_t> keysDown_;
    std::uint64_t generation_ = 0;  // counts stops, so that a batch of events ends when the handler stops us
};

}  // namespace tandrel
