#pragma once

#include <cstdint>
#include <optional>

#include "Platform/X11/XKeyboardEvents.hpp"

namespace tandrel {

// The stored shortcuts' key code of a desktop key: the modifier keys (the Super keys stand for
// Command), Escape and the letters; nothing for other keys.
std::optional<std::uint16_t> shortcutKeyCodeFor(const platform::XKey& key);

// The letter ('A'...'Z') of a letter key code; nothing for other keys.
std::optional<char> letterForShortcutKeyCode(std::uint16_t keyCode);

// The desktop modifiers of stored modifier bits (Command is Super, Option is Alt).
platform::XModifiers xModifiersFor(std::uint64_t modifiers);

// The modifier bit of a modifier key code; nothing for other keys.
std::optional<std::uint64_t> modifierBitForKeyCode(std::uint16_t keyCode);

}  // namespace tandrel
