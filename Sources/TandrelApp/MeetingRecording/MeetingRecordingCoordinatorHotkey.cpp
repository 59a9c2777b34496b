// The meeting hotkey: a toggle that starts a meeting or stops the one that records.
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::installMeetingRecordingHotkeyCallbacks() {
    if (!hotkeyMonitor_) {
        return;
    }
    // The monitor calls from its event handling; the coordinator acts on a later turn.
    const auto onMain = [weak = weak_from_this(), &main = dependencies_.main](void (*action)(MeetingRecordingCoordinator&)) {
        return [weak, &main, action] {
            main.post([weak, action] {
                if (const auto self = weak.lock()) {
                    action(*self);
                }
            });
        };
    };
    const auto toggle = [](MeetingRecordingCoordinator& self) { self.toggleMeetingRecording(); };
    hotkeyMonitor_->onStart = onMain(toggle);
    hotkeyMonitor_->onToggleStart = onMain(toggle);
    hotkeyMonitor_->onToggleStop = onMain(toggle);
    hotkeyMonitor_->onCancel = onMain([](MeetingRecordingCoordinator& self) { self.stopMeetingRecording("hotkey_cancel"); });
}

void MeetingRecordingCoordinator::stopMeetingRecordingHotkeyMonitor() {
    if (hotkeyMonitor_) {
        hotkeyMonitor_->stop();
    }
}

void MeetingRecordingCoordinator::startMeetingRecordingHotkeyMonitorIfNeeded() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!hotkeyMonitor_) {
        return;
    }
    const AppConfig config = app_.config();
    if (!config.enableMeetingRecordingHotkey) {
        stopMeetingRecordingHotkeyMonitor();
        return;
    }
    const HotkeyConfig& hotkey = config.meetingRecordingHotkey;
    if (hotkey.isSameShortcut(config.dictationHotkey) ||
        (config.enableComputerUseHotkey && hotkey.isSameShortcut(config.computerUseHotkey))) {
        stopMeetingRecordingHotkeyMonitor();
        Log::meetings().publicNotice("meeting_recording_hotkey_disabled_because_it_conflicts_with");
        return;
    }
    hotkeyMonitor_->doubleTapEnabled = false;
    if (hotkey.isCombination()) {
        hotkeyMonitor_->configureCombination(*hotkey.combinationModifiers, *hotkey.combinationKeyCode);
    } else {
        hotkeyMonitor_->configure(hotkey.keyCode);
    }
    hotkeyMonitor_->configureTriggerThreshold(static_cast<int>(config.meetingRecordingHotkeyTriggerThresholdMS));
    hotkeyMonitor_->start();
}

void MeetingRecordingCoordinator::cancelMeetingRecordingHotkeyToggleAfterFailedStart(std::int64_t meetingID) {
    if (meetingStartMeetingID_ != meetingID || (activeMeetingID_ == meetingID && activeMeetingSession_) || !hotkeyMonitor_) {
        return;
    }
    hotkeyMonitor_->cancelExternalToggle();
}

}  // namespace tandrel
