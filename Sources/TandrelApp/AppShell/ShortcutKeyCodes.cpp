#include "TandrelApp/AppShell/ShortcutKeyCodes.hpp"

#include "TandrelApp/Configuration/HotkeyConfig.hpp"

namespace tandrel {

using platform::XNamedKey;

std::optional<std::uint16_t> shortcutKeyCodeFor(const platform::XKey& key)
{
    switch (key.name) {
        case XNamedKey::superRight: return 54;
        case XNamedKey::superLeft: return 55;
        case XNamedKey::shiftLeft: return 56;
        case XNamedKey::capsLock: return 57;
        case XNamedKey::altLeft: return 58;
        case XNamedKey::controlLeft: return 59;
        case XNamedKey::shiftRight: return 60;
        case XNamedKey::altRight: return 61;
        case XNamedKey::controlRight: return 62;
        case XNamedKey::escape: return 53;
        case XNamedKey::letter: break;
        case XNamedKey::other: return std::nullopt;
    }
    const std::string letter(1, key.letter);
    for (std::uint16_t code = 0; code < 128; ++code) {
        if (HotkeyConfig::letterLabelFor(code) == letter) {
            return code;
        }
    }
    return std::nullopt;
}

std::optional<char> letterForShortcutKeyCode(std::uint16_t keyCode)
{
    const std::optional<std::string> label = HotkeyConfig::letterLabelFor(keyCode);
    if (!label || label->size() != 1 || (*label)[0] < 'A' || (*label)[0] > 'Z') {
        return std::nullopt;
    }
    return (*label)[0];
}

platform::XModifiers xModifiersFor(std::uint64_t modifiers)
{
    return {.shift = (modifiers & HotkeyConfig::shiftModifier) != 0,
            .control = (modifiers & HotkeyConfig::controlModifier) != 0,
            .alt = (modifiers & HotkeyConfig::optionModifier) != 0,
            .super = (modifiers & HotkeyConfig::commandModifier) != 0};
}

std::optional<std::uint64_t> modifierBitForKeyCode(std::uint16_t keyCode)
{
    switch (keyCode) {
        case 54:
        case 55: return HotkeyConfig::commandModifier;
        case 56:
        case 60: return HotkeyConfig::shiftModifier;
        case 58:
        case 61: return HotkeyConfig::optionModifier;
        case 59:
        case 62: return HotkeyConfig::controlModifier;
        case 63: return HotkeyConfig::functionModifier;
        default: return std::nullopt;
    }
}

}  // namespace tandrel
