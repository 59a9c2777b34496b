// The dictation hotkey: the coordinator that owns it, its shortcut, and its place in quitting.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppDictationEnvironment.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"

namespace tandrel {

void AppController::startDictation()
{
    if (dictation_) {
        if (!dictation_->hotkeyMonitor().isStarted()) {
            dictation_->hotkeyMonitor().start();
        }
        return;
    }
    dictationEnvironment_ = std::make_unique<AppDictationEnvironment>(*this);
    dictation_ = startupDependencies_.dictationCoordinator(*dictationEnvironment_);
    if (!dictation_) {
        return;
    }
    ApplicationTerminationServices services = terminationServices_;
    services.dictation = dictation_.get();
    setTerminationServices(services);

    configureDictationHotkey();
    HotkeyMonitor& monitor = dictation_->hotkeyMonitor();
    monitor.start();
    if (!monitor.isStarted()) {
        dictationEnvironment_->noticeHotkeysUnavailable();
    }
    dictation_->syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup));
}

void AppController::configureDictationHotkey()
{
    if (!dictation_) {
        return;
    }
    HotkeyMonitor& monitor = dictation_->hotkeyMonitor();
    const HotkeyConfig& hotkey = config_.dictationHotkey;
    if (hotkey.isCombination()) {
        monitor.configureCombination(*hotkey.combinationModifiers, *hotkey.combinationKeyCode);
    } else {
        monitor.configure(hotkey.keyCode);
    }
    monitor.configureTriggerThreshold(static_cast<int>(config_.hotkeyTriggerThresholdMS));
    monitor.doubleTapEnabled = config_.enableDoubleTapDictation;
}

HotkeyMonitor* AppController::dictationHotkeyMonitor() { return dictation_ ? &dictation_->hotkeyMonitor() : nullptr; }

}  // namespace tandrel
