#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// One global shortcut as the settings store it: a single modifier key held or tapped on its own, or a
// combination of modifiers with a letter key. Key codes and modifier bits are those of the Mac
// keyboard, kept as they are in the settings file and in labels; only the input layer translates
// them to Linux keys. Plain value; any thread.
struct HotkeyConfig {
    static constexpr std::uint16_t combinationKeyCodeMarker = 0xFFFF;
    static constexpr std::uint64_t shiftModifier = 0x20000;
    static constexpr std::uint64_t controlModifier = 0x40000;
    static constexpr std::uint64_t optionModifier = 0x80000;
    static constexpr std::uint64_t commandModifier = 0x100000;
    static constexpr std::uint64_t functionModifier = 0x800000;
    // The four modifiers that take part in combinations.
    static constexpr std::uint64_t combinationModifierMask = 0x1E0000;

    std::uint16_t keyCode = 0;
    std::string label;
    std::optional<std::uint64_t> combinationModifiers;
    std::optional<std::uint16_t> combinationKeyCode;

    bool operator==(const HotkeyConfig&) const = default;

    // A combination when both combination fields are present; otherwise only `keyCode` counts.
    bool isCombination() const { return combinationModifiers.has_value() && combinationKeyCode.has_value(); }

    // Whether two shortcuts take the same keys: single keys by key code, combinations by masked
    // modifiers and key code; a single key never matches a combination; labels never count.
    bool isSameShortcut(const HotkeyConfig& other) const;

    // Word label of a modifier key ("Right Cmd"), nothing for other keys and for Caps Lock.
    static std::optional<std::string> labelFor(std::uint16_t keyCode);
    // Symbol label of a modifier key ("Right ⌘").
    static std::optional<std::string> symbolLabelFor(std::uint16_t keyCode);
    // The capital letter of an ANSI letter key, nothing for every other key.
    static std::optional<std::string> letterLabelFor(std::uint16_t keyCode);
    // "⌘⌃⌥⇧" for the set bits in that order, then the letter or "?".
    static std::string combinationLabel(std::uint64_t modifiers, std::uint16_t keyCode);

    // "keyCode" and "label" are required; the combination keys are optional but must be valid when present.
    static std::optional<HotkeyConfig> fromJSON(const Json& value);
    // Writes the combination keys only when set.
    Json toJSON() const;
};

}  // namespace tandrel
