#pragma once

#include <cstdint>
#include <optional>

namespace tandrel {

// The stored shortcuts' key code of an X keysym: the modifier keys (the Super keys stand for
// Command), Escape and the letters; nothing for other keys.
std::optional<std::uint16_t> shortcutKeyCodeForKeysym(unsigned long keysym);

// The modifier bit of a modifier key code; nothing for other keys.
std::optional<std::uint64_t> modifierBitForKeyCode(std::uint16_t keyCode);

}  // namespace tandrel
