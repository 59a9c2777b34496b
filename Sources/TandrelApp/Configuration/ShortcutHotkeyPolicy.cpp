#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"

#include <array>
#include <utility>

namespace tandrel::ShortcutHotkeyPolicy {

namespace {

constexpr std::uint16_t rightCmdKeyCode = 54;
constexpr std::uint16_t rightOptionKeyCode = 61;

HotkeyConfig singleKey(std::uint16_t keyCode)
{
    return HotkeyConfig{keyCode, HotkeyConfig::labelFor(keyCode).value_or(""), std::nullopt, std::nullopt};
}

}  // namespace

std::optional<std::string> commonGlobalShortcutWarning(const HotkeyConfig& hotkey)
{
    if (!hotkey.isCombination()) {
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::uint64_t, std::uint16_t>, 4> common{{
        {HotkeyConfig::commandModifier, 12},
        {HotkeyConfig::commandModifier, 13},
        {HotkeyConfig::commandModifier, 15},
        {HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier, 15},
    }};
    const std::pair<std::uint64_t, std::uint16_t> pair{
        *hotkey.combinationModifiers & HotkeyConfig::combinationModifierMask, *hotkey.combinationKeyCode};
    for (const auto& entry : common) {
        if (entry == pair) {
            return "This shortcut is commonly used by other apps. Velloro listens globally, so choose a less "
                   "common combination if it conflicts with your workflow.";
        }
    }
    return std::nullopt;
}

ComputerUseResolution resolvedComputerUseHotkeyWhenEnabling(const HotkeyConfig& currentHotkey,
                                                           const HotkeyConfig& dictationHotkey,
                                                           const HotkeyConfig& meetingRecordingHotkey,
                                                           bool isMeetingRecordingEnabled)
{
    const bool matchesDictation = currentHotkey.isSameShortcut(dictationHotkey);
    const bool matchesMeeting = isMeetingRecordingEnabled && currentHotkey.isSameShortcut(meetingRecordingHotkey);
    if (!matchesDictation && !matchesMeeting) {
        return {currentHotkey, ShortcutHotkeyUpdateResult::updated()};
    }
    const HotkeyConfig fallback =
        singleKey(dictationHotkey.keyCode == rightCmdKeyCode ? rightOptionKeyCode : rightCmdKeyCode);
    if (isMeetingRecordingEnabled && fallback.isSameShortcut(meetingRecordingHotkey)) {
        return {currentHotkey, ShortcutHotkeyUpdateResult::conflict(std::string(collisionMessage))};
    }
    const char* avoided = matchesDictation ? " to avoid matching Push to Talk." : " to avoid matching Meeting Recording.";
    return {fallback, ShortcutHotkeyUpdateResult::updated("Computer Use Command moved to " + fallback.label + avoided)};
}

}  // namespace tandrel::ShortcutHotkeyPolicy
