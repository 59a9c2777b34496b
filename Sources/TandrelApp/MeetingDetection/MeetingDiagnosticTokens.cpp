#include "TandrelApp/MeetingDetection/MeetingDiagnosticTokens.hpp"

#include <array>

namespace tandrel {

StaticText MeetingDiagnosticTokens::trigger(MeetingDetectionTrigger trigger) {
    switch (trigger) {
    case MeetingDetectionTrigger::startup: return "startup";
    case MeetingDetectionTrigger::fallbackTimer: return "fallback_timer";
    case MeetingDetectionTrigger::micChanged: return "mic_changed";
    case MeetingDetectionTrigger::cameraChanged: return "camera_changed";
    case MeetingDetectionTrigger::sensorAttributionChanged: return "sensor_attribution_changed";
    case MeetingDetectionTrigger::workspaceActivated: return "workspace_activated";
    case MeetingDetectionTrigger::calendarChanged: return "calendar_changed";
    case MeetingDetectionTrigger::promptStateChanged: return "prompt_state_changed";
    case MeetingDetectionTrigger::manualRefresh: return "manual_refresh";
    case MeetingDetectionTrigger::autoStopConfirmation: return "auto_stop_confirmation";
    }
    return "manual_refresh";
}

StaticText MeetingDiagnosticTokens::stopReason(std::string_view reason) {
    static constexpr std::array<StaticText, 10> known{
        "toggle", "hotkey_cancel", "indicator", "meetings_ui", "document_ui",
        "local_api", "calendar_end_notification", "auto_stop_fast", "auto_stop_absence", "unspecified",
    };
    for (const StaticText token : known) {
        if (token.view() == reason) {
            return token;
        }
    }
    return "other";
}

}  // namespace tandrel
