#include "TandrelApp/Configuration/HotkeyConfig.hpp"

#include <array>
#include <utility>

namespace tandrel {

namespace {

struct ModifierKey {
    std::uint16_t keyCode;
    const char* wordLabel;
    const char* symbolLabel;
};

constexpr std::array<ModifierKey, 9> modifierKeys{{
    {54, "Right Cmd", "Right ⌘"},
    {55, "Left Cmd", "Left ⌘"},
    {56, "Left Shift", "Left ⇧"},
    {58, "Left Option", "Left ⌥"},
    {59, "Left Ctrl", "Left ⌃"},
    {60, "Right Shift", "Right ⇧"},
    {61, "Right Option", "Right ⌥"},
    {62, "Right Ctrl", "Right ⌃"},
    {63, "Fn", "fn"},
}};

constexpr std::array<std::pair<std::uint16_t, char>, 26> letterKeys{{
    {0, 'A'},  {1, 'S'},  {2, 'D'},  {3, 'F'},  {4, 'H'},  {5, 'G'},  {6, 'Z'},  {7, 'X'},  {8, 'C'},
    {9, 'V'},  {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {31, 'O'},
    {32, 'U'}, {34, 'I'}, {35, 'P'}, {37, 'L'}, {38, 'J'}, {40, 'K'}, {45, 'N'}, {46, 'M'},
}};

const ModifierKey* modifierKey(std::uint16_t keyCode) {
    for (const ModifierKey& key : modifierKeys) {
        if (key.keyCode == keyCode) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace

bool HotkeyConfig::isSameShortcut(const HotkeyConfig& other) const {
    if (isCombination() != other.isCombination()) {
        return false;
    }
    if (!isCombination()) {
        return keyCode == other.keyCode;
    }
    return (*combinationModifiers & combinationModifierMask) == (*other.combinationModifiers & combinationModifierMask) &&
           *combinationKeyCode == *other.combinationKeyCode;
}

std::optional<std::string> HotkeyConfig::labelFor(std::uint16_t keyCode) {
    const ModifierKey* key = modifierKey(keyCode);
    return key == nullptr ? std::nullopt : std::optional<std::string>(key->wordLabel);
}

std::optional<std::string> HotkeyConfig::symbolLabelFor(std::uint16_t keyCode) {
    const ModifierKey* key = modifierKey(keyCode);
    return key == nullptr ? std::nullopt : std::optional<std::string>(key->symbolLabel);
}

std::optional<std::string> HotkeyConfig::letterLabelFor(std::uint16_t keyCode) {
    for (const auto& [code, letter] : letterKeys) {
        if (code == keyCode) {
            return std::string(1, letter);
        }
    }
    return std::nullopt;
}

std::string HotkeyConfig::combinationLabel(std::uint64_t modifiers, std::uint16_t keyCode) {
    std::string text;
    if ((modifiers & commandModifier) != 0) {
        text += "⌘";
    }
    if ((modifiers & controlModifier) != 0) {
        text += "⌃";
    }
    if ((modifiers & optionModifier) != 0) {
        text += "⌥";
    }
    if ((modifiers & shiftModifier) != 0) {
        text += "⇧";
    }
    text += letterLabelFor(keyCode).value_or("?");
    return text;
}

std::optional<HotkeyConfig> HotkeyConfig::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    HotkeyConfig hotkey;
    if (!assignJSONMember(hotkey.keyCode, value, "keyCode") || !assignJSONMember(hotkey.label, value, "label")) {
        return std::nullopt;
    }
    auto modifiers = decodeOptionalJSONMember<std::uint64_t>(value, "combinationModifiers");
    auto combinationKey = decodeOptionalJSONMember<std::uint16_t>(value, "combinationKeyCode");
    if (!modifiers.isReadable || !combinationKey.isReadable) {
        return std::nullopt;
    }
    hotkey.combinationModifiers = modifiers.value;
    hotkey.combinationKeyCode = combinationKey.value;
    return hotkey;
}

Json HotkeyConfig::toJSON() const {
    Json object = {{"keyCode", keyCode}, {"label", label}};
    if (combinationModifiers) {
        object["combinationModifiers"] = *combinationModifiers;
    }
    if (combinationKeyCode) {
        object["combinationKeyCode"] = *combinationKeyCode;
    }
    return object;
}

}  // namespace tandrel
