#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"


namespace tandrel {

std::string meetingErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An unexpected error ended the meeting recording.";
    }
}

StaticText meetingStopReasonToken(const std::string& reason) {
    if (reason == "toggle") return "toggle";
    if (reason == "hotkey_cancel") return "hotkey_cancel";
    if (reason == "indicator") return "indicator";
    if (reason == "meetings_ui") return "meetings_ui";
    if (reason == "document_ui") return "document_ui";
    if (reason == "local_api") return "local_api";
    if (reason == "calendar_end_notification") return "calendar_end_notification";
    if (reason == "auto_stop_fast") return "auto_stop_fast";
    if (reason == "auto_stop_absence") return "auto_stop_absence";
    if (reason == "application_termination_coordinator_late_capture") return "application_termination_coordinator_late_capture";
    if (reason == "start_shutdown_after_capture_commit") return "start_shutdown_after_capture_commit";
    return "other";
}

}  // namespace tandrel
