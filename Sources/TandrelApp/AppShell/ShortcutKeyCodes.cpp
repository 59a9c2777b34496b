#include "TandrelApp/AppShell/ShortcutKeyCodes.hpp"

#include <X11/keysym.h>

#include "TandrelApp/Configuration/HotkeyConfig.hpp"

namespace tandrel {

std::optional<std::uint16_t> shortcutKeyCodeForKeysym(unsigned long keysym)
{
    switch (keysym) {
        case XK_Super_R: return 54;
        case XK_Super_L: return 55;
        case XK_Shift_L: return 56;
        case XK_Caps_Lock: return 57;
        case XK_Alt_L: return 58;
        case XK_Control_L: return 59;
        case XK_Shift_R: return 60;
        case XK_Alt_R:
        case XK_ISO_Level3_Shift: return 61;
        case XK_Control_R: return 62;
        case XK_Escape: return 53;
        default: break;
    }
    if (keysym >= XK_a && keysym <= XK_z) {
        const std::string letter(1, static_cast<char>('A' + (keysym - XK_a)));
        for (std::uint16_t code = 0; code < 128; ++code) {
            if (HotkeyConfig::letterLabelFor(code) == letter) {
                return code;
            }
        }
    }
    return std::nullopt;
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
