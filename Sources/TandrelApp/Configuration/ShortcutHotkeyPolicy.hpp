#pragma once

#include <optional>
#include <string>
#include <variant>

#include "TandrelApp/Configuration/HotkeyConfig.hpp"

namespace tandrel {

// What a shortcut change tells the shortcuts pane: applied (with an optional hint), or refused
// with the reason, in which case nothing changed.
struct ShortcutHotkeyUpdateResult {
    enum class Kind { updated, conflict };
    Kind kind = Kind::updated;
    // The hint of `updated`, the refusal of `conflict`.
    std::optional<std::string> text;

    static ShortcutHotkeyUpdateResult updated(std::optional<std::string> notice = std::nullopt)
    {
        return {Kind::updated, std::move(notice)};
    }
    static ShortcutHotkeyUpdateResult conflict(std::string message) { return {Kind::conflict, std::move(message)}; }
    bool operator==(const ShortcutHotkeyUpdateResult&) const = default;
};

// The rules that keep the three global shortcuts apart. Plain functions; any thread.
namespace ShortcutHotkeyPolicy {

inline constexpr std::string_view collisionMessage = "These shortcuts need different keys.";
inline constexpr std::string_view computerUseConsentMissingMessage =
    "Allow ChatGPT Computer Use sharing before enabling this shortcut.";
inline constexpr std::string_view computerUseNotSavedMessage =
    "Computer Use remains off because the shortcut could not be saved.";

// The hint for a combination other applications commonly take (Command+Q, W, R, Shift+R); none otherwise.
std::optional<std::string> commonGlobalShortcutWarning(const HotkeyConfig& hotkey);

struct ComputerUseResolution {
    HotkeyConfig hotkey;
    ShortcutHotkeyUpdateResult result;
};

// The computer-use shortcut to store when its switch turns on: the stored one when it collides with
// nothing active, else the single-key fallback (Right Option when push-to-talk is Right Cmd, else
// Right Cmd) with a notice, or a refusal when the enabled meeting shortcut holds the fallback key.
ComputerUseResolution resolvedComputerUseHotkeyWhenEnabling(const HotkeyConfig& currentHotkey,
                                                           const HotkeyConfig& dictationHotkey,
                                                           const HotkeyConfig& meetingRecordingHotkey,
                                                           bool isMeetingRecordingEnabled);

}  // namespace ShortcutHotkeyPolicy

}  // namespace tandrel
