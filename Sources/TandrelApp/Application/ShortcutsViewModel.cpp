#include "TandrelApp/Application/ShortcutsViewModel.hpp"

#include <QKeyEvent>
#include <QVariantMap>

#include "Platform/X11/XKeyboardEvents.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/ShortcutKeyCodes.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"

namespace tandrel {

namespace {

constexpr std::uint16_t shortcutEscapeKeyCode = 53;
constexpr std::uint16_t shortcutCapsLockKeyCode = 57;

struct ShortcutRowTexts {
    const char* title;
    const char* subtitle;
    const char* prompt;
};
constexpr std::array<ShortcutRowTexts, 3> shortcutRowTexts{{
    {"Push to Talk", "Hold to record, release to transcribe", "Press a modifier key..."},
    {"Computer use command", "Hold to record, release to plan and run it", "Press a modifier key..."},
    {"Meeting recording", "Toggle meeting recording on/off", "Press a key or modifier..."},
}};

std::size_t shortcutIndex(ShortcutsViewModel::Target target) { return static_cast<std::size_t>(target); }

std::optional<ShortcutsViewModel::Target> shortcutTarget(int index)
{
    if (index < 0 || index > 2) {
        return std::nullopt;
    }
    return static_cast<ShortcutsViewModel::Target>(index);
}

std::uint64_t shortcutModifiersOf(int qtModifiers)
{
    const auto held = Qt::KeyboardModifiers::fromInt(qtModifiers);
    std::uint64_t modifiers = 0;
    modifiers |= held.testFlag(Qt::ShiftModifier) ? HotkeyConfig::shiftModifier : 0;
    modifiers |= held.testFlag(Qt::ControlModifier) ? HotkeyConfig::controlModifier : 0;
    modifiers |= held.testFlag(Qt::AltModifier) ? HotkeyConfig::optionModifier : 0;
    // The Super keys are Qt's Meta and stand for Command.
    modifiers |= held.testFlag(Qt::MetaModifier) ? HotkeyConfig::commandModifier : 0;
    return modifiers;
}

bool isDefaultShortcutSetting(const AppConfig& config)
{
    const AppConfig defaults;
    return config.dictationHotkey == defaults.dictationHotkey && config.computerUseHotkey == defaults.computerUseHotkey &&
           !config.enableComputerUseHotkey && config.meetingRecordingHotkey == defaults.meetingRecordingHotkey &&
           !config.enableMeetingRecordingHotkey && config.hotkeyTriggerThresholdMS == defaults.hotkeyTriggerThresholdMS &&
           config.computerUseHotkeyTriggerThresholdMS == defaults.computerUseHotkeyTriggerThresholdMS &&
           config.meetingRecordingHotkeyTriggerThresholdMS == defaults.meetingRecordingHotkeyTriggerThresholdMS;
}

}  // namespace

ShortcutsViewModel::ShortcutsViewModel(AppController& controller, SettingsPaneChanges& changes, QObject* parent)
    : QObject(parent), controller_(controller), changes_(changes), self_(std::make_shared<ShortcutsViewModel*>(this))
{
    connect(&controller_.appState(), &AppState::configChanged, this, &ShortcutsViewModel::changed);
}

ShortcutsViewModel::~ShortcutsViewModel() { *self_ = nullptr; }

const HotkeyConfig& ShortcutsViewModel::hotkey(Target target) const
{
    const AppConfig& config = controller_.appState().config();
    switch (target) {
        case Target::dictation: return config.dictationHotkey;
        case Target::computerUse: return config.computerUseHotkey;
        case Target::meetingRecording: break;
    }
    return config.meetingRecordingHotkey;
}

bool ShortcutsViewModel::isAssigned(Target target) const
{
    const AppConfig& config = controller_.appState().config();
    switch (target) {
        case Target::dictation: return true;
        case Target::computerUse: return config.enableComputerUseHotkey;
        case Target::meetingRecording: break;
    }
    return config.enableMeetingRecordingHotkey;
}

QString ShortcutsViewModel::desktopKeyName(const HotkeyConfig& hotkey)
{
    if (hotkey.isCombination()) {
        const std::uint64_t modifiers = *hotkey.combinationModifiers;
        QStringList parts;
        for (const auto& [bit, name] : {std::pair{HotkeyConfig::commandModifier, "Super"},
                                        std::pair{HotkeyConfig::controlModifier, "Ctrl"},
                                        std::pair{HotkeyConfig::optionModifier, "Alt"},
                                        std::pair{HotkeyConfig::shiftModifier, "Shift"}}) {
            if ((modifiers & bit) != 0) {
                parts.push_back(QString::fromLatin1(name));
            }
        }
        if (const std::optional<std::string> letter = HotkeyConfig::letterLabelFor(*hotkey.combinationKeyCode)) {
            parts.push_back(QString::fromStdString(*letter));
        }
        return parts.join(QLatin1Char('+'));
    }
    switch (hotkey.keyCode) {
        case 54: return QStringLiteral("Right Super");
        case 55: return QStringLiteral("Left Super");
        case 56: return QStringLiteral("Left Shift");
        case 58: return QStringLiteral("Left Alt");
        case 59: return QStringLiteral("Left Ctrl");
        case 60: return QStringLiteral("Right Shift");
        case 61: return QStringLiteral("Right Alt");
        case 62: return QStringLiteral("Right Ctrl");
        default: return QString::fromStdString(hotkey.label);
    }
}

QVariantList ShortcutsViewModel::rows() const
{
    const AppConfig& config = controller_.appState().config();
    const std::array<std::int64_t, 3> thresholds{config.hotkeyTriggerThresholdMS, config.computerUseHotkeyTriggerThresholdMS,
                                                 config.meetingRecordingHotkeyTriggerThresholdMS};
    QVariantList list;
    for (const Target target : {Target::dictation, Target::computerUse, Target::meetingRecording}) {
        const ShortcutRowTexts& texts = shortcutRowTexts[shortcutIndex(target)];
        const bool optional = target != Target::dictation;
        const bool assigned = isAssigned(target);
        const bool recording = recording_ == target;
        const QString keyName = desktopKeyName(hotkey(target));
        QString shown = keyName;
        if (recording) {
            shown = QString::fromLatin1(texts.prompt);
        } else if (!assigned) {
            shown = QStringLiteral("Not set");
        }
        list.push_back(QVariantMap{
            {"title", QString::fromLatin1(texts.title)},
            {"subtitle", QString::fromLatin1(texts.subtitle)},
            {"assigned", assigned},
            {"recording", recording},
            {"shown", shown},
            {"help", assigned ? QStringLiteral("Change ") + keyName + QStringLiteral(" shortcut")
                              : QStringLiteral("Set a shortcut to enable this")},
            {"showsThreshold", assigned},
            {"threshold", static_cast<qlonglong>(SettingsPaneChoices::clampedHoldThreshold(thresholds[shortcutIndex(target)]))},
            {"showsClear", optional && assigned && !recording},
        });
    }
    return list;
}

QStringList ShortcutsViewModel::messages() const
{
    const AppConfig& config = controller_.appState().config();
    QStringList lines;
    if (const auto& line = messages_[shortcutIndex(Target::dictation)]) {
        lines.push_back(QString::fromStdString(*line));
    }
    if (config.enableComputerUseHotkey && config.computerUseHotkey.isSameShortcut(config.dictationHotkey)) {
        lines.push_back(QString::fromUtf8(ShortcutHotkeyPolicy::collisionMessage.data(),
                                          static_cast<qsizetype>(ShortcutHotkeyPolicy::collisionMessage.size())));
    } else if (const auto& computerUseLine = messages_[shortcutIndex(Target::computerUse)]) {
        lines.push_back(QString::fromStdString(*computerUseLine));
    }
    if (const auto& meetingLine = messages_[shortcutIndex(Target::meetingRecording)]) {
        lines.push_back(QString::fromStdString(*meetingLine));
    } else if (config.enableMeetingRecordingHotkey) {
        if (const auto warning = ShortcutHotkeyPolicy::commonGlobalShortcutWarning(config.meetingRecordingHotkey)) {
            lines.push_back(QString::fromStdString(*warning));
        }
    }
    return lines;
}

bool ShortcutsViewModel::handsFree() const { return controller_.appState().config().enableDoubleTapDictation; }

bool ShortcutsViewModel::canReset() const { return !isDefaultShortcutSetting(controller_.appState().config()); }

void ShortcutsViewModel::captureButtonClicked(int index)
{
    const std::optional<Target> target = shortcutTarget(index);
    if (!target) {
        return;
    }
    const bool wasCapturing = recording_ == target;
    stopCapture();
    if (wasCapturing) {
        return;
    }
    setMessage(std::nullopt, *target);
    pendingModifierKeyCode_.reset();
    recording_ = target;
    Q_EMIT changed();
}

void ShortcutsViewModel::stopCapture()
{
    if (recording_) {
        recording_.reset();
        Q_EMIT changed();
    }
}

bool ShortcutsViewModel::keyPressed(quint32 keysym, int qtModifiers)
{
    if (!recording_) {
        return false;
    }
    const std::optional<std::uint16_t> keyCode = shortcutKeyCodeFor(platform::keyForKeysym(keysym));
    if (keyCode == shortcutEscapeKeyCode) {
        stopCapture();
        return true;
    }
    if (keyCode && *keyCode != shortcutCapsLockKeyCode && HotkeyConfig::labelFor(*keyCode)) {
        // A modifier counts once it is released, if no other was pressed after it.
        pendingModifierKeyCode_ = *keyCode;
        return false;
    }
    const std::uint64_t modifiers = shortcutModifiersOf(qtModifiers) & HotkeyConfig::combinationModifierMask;
    const bool commandOrControl = (modifiers & (HotkeyConfig::commandModifier | HotkeyConfig::controlModifier)) != 0;
    const bool accepted = *recording_ == Target::meetingRecording &&
                          (commandOrControl || (modifiers & HotkeyConfig::optionModifier) != 0);
    if (!accepted || !keyCode || !HotkeyConfig::letterLabelFor(*keyCode)) {
        return false;
    }
    pendingModifierKeyCode_.reset();
    commit(HotkeyConfig{HotkeyConfig::combinationKeyCodeMarker, HotkeyConfig::combinationLabel(modifiers, *keyCode),
                        modifiers, *keyCode},
           *recording_);
    return true;
}

bool ShortcutsViewModel::eventFilter(QObject* watched, QEvent* event)
{
    if (!recording_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
        keyReleased(key->nativeVirtualKey());
        return false;
    }
    return keyPressed(key->nativeVirtualKey(), key->modifiers().toInt());
}

void ShortcutsViewModel::keyReleased(quint32 keysym)
{
    if (!recording_) {
        return;
    }
    const std::optional<std::uint16_t> keyCode = shortcutKeyCodeFor(platform::keyForKeysym(keysym));
    if (!keyCode || pendingModifierKeyCode_ != keyCode) {
        return;
    }
    const std::optional<std::string> label = HotkeyConfig::labelFor(*keyCode);
    pendingModifierKeyCode_.reset();
    if (label) {
        commit(HotkeyConfig{*keyCode, *label, std::nullopt, std::nullopt}, *recording_);
    }
}

void ShortcutsViewModel::commit(const HotkeyConfig& captured, Target target)
{
    const bool wasAssigned = isAssigned(target);
    ShortcutHotkeyUpdateResult result;
    switch (target) {
        case Target::dictation: result = controller_.updateDictationHotkey(captured); break;
        case Target::computerUse: result = controller_.updateComputerUseHotkey(captured); break;
        case Target::meetingRecording: result = controller_.updateMeetingRecordingHotkey(captured); break;
    }
    setMessage(result.text, target);
    stopCapture();
    // A key captured for a shortcut that was off switches it on.
    if (result.kind == ShortcutHotkeyUpdateResult::Kind::updated && !wasAssigned) {
        setAssigned(true, target);
    }
    Q_EMIT changed();
}

void ShortcutsViewModel::setMessage(const std::optional<std::string>& text, Target target)
{
    if (!text) {
        messages_.fill(std::nullopt);
    }
    messages_[shortcutIndex(target)] = text;
    Q_EMIT changed();
}

void ShortcutsViewModel::setAssigned(bool assigned, Target target)
{
    switch (target) {
        case Target::dictation: return;
        case Target::meetingRecording:
            messages_[shortcutIndex(target)] = controller_.updateMeetingRecordingHotkeyEnabled(assigned).text;
            Q_EMIT changed();
            return;
        case Target::computerUse: break;
    }
    // Switching on may first ask for the sharing consent: the answer comes later.
    controller_.requestComputerUseHotkeyEnabled(assigned, [weak = std::weak_ptr<ShortcutsViewModel*>(self_)](
                                                              const ShortcutHotkeyUpdateResult& result) {
        const auto self = weak.lock();
        if (!self || *self == nullptr) {
            return;
        }
        ShortcutsViewModel& model = **self;
        model.messages_[shortcutIndex(Target::computerUse)] = result.text;
        if (result.kind == ShortcutHotkeyUpdateResult::Kind::updated) {
            model.messages_[shortcutIndex(Target::dictation)].reset();
        }
        Q_EMIT model.changed();
    });
}

void ShortcutsViewModel::clearShortcut(int index)
{
    if (const std::optional<Target> target = shortcutTarget(index); target && *target != Target::dictation) {
        setAssigned(false, *target);
    }
}

void ShortcutsViewModel::setThreshold(int index, const QString& typed)
{
    const std::optional<Target> target = shortcutTarget(index);
    bool isNumber = false;
    const qlonglong milliseconds = typed.trimmed().toLongLong(&isNumber);
    if (target && isNumber) {
        changes_.setHoldThreshold(*target, milliseconds);
    }
    // The field shows the stored value again, clamped or unchanged.
    Q_EMIT changed();
}

void ShortcutsViewModel::setHandsFree(bool enabled) { changes_.setHandsFreeMode(enabled); }

void ShortcutsViewModel::resetDefaults()
{
    controller_.resetShortcutDefaults();
    messages_.fill(std::nullopt);
    Q_EMIT changed();
}

}  // namespace tandrel
