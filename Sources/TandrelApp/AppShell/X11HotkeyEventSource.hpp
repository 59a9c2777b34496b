#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "TandrelApp/AppShell/HotkeyEventSource.hpp"

class QSocketNotifier;
struct _XDisplay;

namespace tandrel {

// The desktop's key events from the X server: XInput2 raw key events on the root window, so
// that every application's keys arrive and holding a modifier alone is seen. Events are read on
// the main thread from the Qt event loop. Without an X display (Wayland without XWayland) or
// without XInput2, start() logs why and returns false. Raw events are only observed: nothing
// is ever swallowed.
class X11HotkeyEventSource final : public HotkeyEventSource {
public:
    // Reported for keys that no shortcut can name; they still end a held press.
    static constexpr std::uint16_t unmappedKeyCode = 0xFFFE;

    X11HotkeyEventSource();
    ~X11HotkeyEventSource() override;

    bool start(Handler handler) override;
    void stop() override;

private:
    void readPendingEvents();
    void deliver(unsigned int x11KeyCode, bool pressed);
    std::uint64_t currentFlags() const;

    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    std::set<std::uint16_t> modifiersDown_;
    std::set<std::uint16_t> keysDown_;
};

}  // namespace tandrel
