#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::platform {

// What the desktop says about the look of applications, as its settings portal
// (org.freedesktop.portal.Settings) carries it. Each value is absent until the portal has told it.
struct DesktopAppearance {
    // "org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light.
    enum class ColorScheme { noPreference, dark, light };
    std::optional<ColorScheme> colorScheme;
    // "org.gnome.desktop.interface" "enable-animations".
    std::optional<bool> enableAnimations;

    bool operator==(const DesktopAppearance&) const = default;
};

// Reads the portal's appearance settings once and follows its SettingChanged signal until
// destroyed. Every answer arrives on the monitor's own thread, as the whole appearance known so
// far; a desktop without the portal never calls back. Construction throws SystemError when no
// session bus can be reached.
class DesktopAppearanceMonitor {
public:
    // Runs on the monitor's thread; it must not throw.
    using Handler = std::function<void(const DesktopAppearance&)>;

    explicit DesktopAppearanceMonitor(Handler onChange);
    ~DesktopAppearanceMonitor();
    DesktopAppearanceMonitor(const DesktopAppearanceMonitor&) = delete;
    DesktopAppearanceMonitor& operator=(const DesktopAppearanceMonitor&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The scheme of the portal's number; none for a number it does not define.
std::optional<DesktopAppearance::ColorScheme> desktopColorSchemeFromPortalValue(unsigned value);

}  // namespace tandrel::platform
