#pragma once

namespace tandrel {

// Why a detection pass runs.
enum class MeetingDetectionTrigger {
    startup,                   // detection starts
    fallbackTimer,             // the fallback timer fired
    micChanged,                // microphone use changed
    cameraChanged,             // camera use changed
    sensorAttributionChanged,  // microphone or camera use moved to other applications
    workspaceActivated,        // an application became active
    calendarChanged,
    promptStateChanged,
    manualRefresh,
    autoStopConfirmation,  // auto-stop asks for a quick follow-up observation
};

// Calm or alert detection.
enum class MeetingDetectionMode { idle, suspicious };

}  // namespace tandrel
