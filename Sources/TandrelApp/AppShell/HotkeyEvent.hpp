#pragma once

#include <cstdint>

namespace tandrel {

// One keyboard event as the hotkey monitor sees it, with the key codes and modifier bits of the
// stored shortcuts. `flags` holds the modifier bits set after the event.
struct HotkeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    bool isRepeat = false;
};

}  // namespace tandrel
