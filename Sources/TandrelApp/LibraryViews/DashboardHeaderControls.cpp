#include "TandrelApp/LibraryViews/DashboardHeaderControls.hpp"

namespace tandrel {

DashboardRecordingControlsState DashboardRecordingControlsState::of(bool isMeetingRecording, bool isMeetingStarting,
                                                                    bool isPaused)
{
    DashboardRecordingControlsState controls;
    const bool busy = isMeetingRecording || isMeetingStarting;
    controls.recordEnabled = !busy;
    controls.recordHelp = busy ? "A recording is already active" : "Start recording";
    controls.pauseEnabled = isMeetingRecording;
    controls.pauseSymbol = isPaused ? "play.fill" : "pause.fill";
    controls.pauseHelp = isPaused ? "Resume recording" : "Pause recording";
    controls.stopEnabled = isMeetingRecording;
    return controls;
}

DashboardHeaderControls::DashboardHeaderControls(AppState& state, DashboardActions& actions, QObject* parent)
    : QObject(parent), state_(state), actions_(actions)
{
    for (const auto signal : {&AppState::isMeetingRecordingChanged, &AppState::isMeetingStartingChanged,
                              &AppState::isMeetingRecordingPausedChanged}) {
        connect(&state_, signal, this, &DashboardHeaderControls::recordingStateChanged);
    }
}

DashboardRecordingControlsState DashboardHeaderControls::current() const
{
    return DashboardRecordingControlsState::of(state_.isMeetingRecording(), state_.isMeetingStarting(),
                                               state_.isMeetingRecordingPaused());
}

void DashboardHeaderControls::record()
{
    if (current().recordEnabled) {
        actions_.startQuickNoteMeeting();
    }
}

void DashboardHeaderControls::togglePause()
{
    if (current().pauseEnabled) {
        actions_.toggleMeetingRecordingPause();
    }
}

void DashboardHeaderControls::stop()
{
    if (current().stopEnabled) {
        actions_.stopMeetingRecording(std::string(stopReason));
    }
}

}  // namespace tandrel
