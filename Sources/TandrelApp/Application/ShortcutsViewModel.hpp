#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelApp/Configuration/SettingsPaneChoices.hpp"
#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"

namespace tandrel {

class AppController;
class SettingsPaneChanges;

// The shortcuts editor: the three global shortcuts with their keys, switches and hold thresholds,
// the capture of a new key from the window's key events, the lines the controller's answers
// leave, the hands-free switch and the reset. Every change goes through the controller's shortcut
// operations, which keep the shortcuts apart and reconfigure the monitors. Main thread only; the
// controller and the changes outlive it.
class ShortcutsViewModel final : public QObject {
    Q_OBJECT
    // One {title, subtitle, assigned, optional, recording, keyName, help, showsThreshold,
    // threshold, showsClear} per shortcut: Push to Talk, computer use, meeting recording.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QStringList messages READ messages NOTIFY changed)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY changed)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)

public:
    using Target = SettingsPaneChoices::ShortcutTarget;

    ShortcutsViewModel(AppController& controller, SettingsPaneChanges& changes, QObject* parent = nullptr);
    ~ShortcutsViewModel() override;

    QVariantList rows() const;
    QStringList messages() const;
    bool handsFree() const;
    bool isCapturing() const { return recording_.has_value(); }
    // Whether any shortcut setting differs from its default (the hands-free switch does not count).
    bool canReset() const;

    // The capture button: starts capturing the row's key; a second click on it cancels.
    Q_INVOKABLE void captureButtonClicked(int target);
    // A key press or release that reaches the window while capturing, by its keysym and the Qt
    // modifiers held; true when the capture took it.
    bool keyPressed(quint32 keysym, int qtModifiers);
    void keyReleased(quint32 keysym);
    // Installed on the window: its key events go to the capture while one runs (Qt's key codes
    // tell neither the sides of a modifier apart, so the keysym is read).
    bool eventFilter(QObject* watched, QEvent* event) override;
    Q_INVOKABLE void stopCapture();
    // Switches an optional shortcut off; its key stays stored.
    Q_INVOKABLE void clearShortcut(int target);
    // A threshold field's text once editing ends; anything but a whole number changes nothing.
    Q_INVOKABLE void setThreshold(int target, const QString& typed);
    Q_INVOKABLE void setHandsFree(bool enabled);
    Q_INVOKABLE void resetDefaults();

    // The key as this desktop names it: "Right Super", "Left Alt", "Super+Shift+K".
    static QString desktopKeyName(const HotkeyConfig& hotkey);

Q_SIGNALS:
    void changed();

private:
    const HotkeyConfig& hotkey(Target target) const;
    bool isAssigned(Target target) const;
    void commit(const HotkeyConfig& hotkey, Target target);
    void setMessage(const std::optional<std::string>& text, Target target);
    void setAssigned(bool assigned, Target target);

    AppController& controller_;
    SettingsPaneChanges& changes_;
    std::optional<Target> recording_;
    std::optional<std::uint16_t> pendingModifierKeyCode_;
    std::array<std::optional<std::string>, 3> messages_{};
    // Completions that arrive after the model is gone find it cleared.
    std::shared_ptr<ShortcutsViewModel*> self_;
};

}  // namespace tandrel
