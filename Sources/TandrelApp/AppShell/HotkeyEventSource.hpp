#pragma once

#include <cstdint>
#include <functional>

#include "TandrelApp/AppShell/HotkeyEvent.hpp"

namespace tandrel {

// Delivers the desktop's key events to the hotkey monitor on the main thread.
class HotkeyEventSource {
public:
    using Handler = std::function<void(const HotkeyEvent&)>;

    virtual ~HotkeyEventSource() = default;

    // Starts delivering events to `handler`; false when the desktop offers no key events.
    virtual bool start(Handler handler) = 0;
    // Stops delivering; safe when not started.
    virtual void stop() = 0;
    // While started, keeps the combination (modifier bits and letter key code of the stored
    // shortcuts) from reaching the focused application, where the desktop allows it. Its events
    // are delivered to the handler either way.
    virtual void grabCombination(std::uint64_t /*modifiers*/, std::uint16_t /*keyCode*/) {}
};

}  // namespace tandrel
