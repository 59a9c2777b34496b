#pragma once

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
};

}  // namespace tandrel
