// The hand-over of what the user prepared for a scheduled occurrence: its notes move into the new
// meeting and its template choice, used by the start, is removed.
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

bool MeetingRecordingCoordinator::transferScheduledMeetingPrepNote(const std::string& occurrenceKey, std::int64_t meetingID) {
    const auto& scheduled = app_.scheduledMeetingNotes();
    const auto entry = scheduled.find(occurrenceKey);
    if (entry == scheduled.end() || entry->second.empty()) {
        return true;
    }
    const std::string notes = entry->second;
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        resolveLiveMeetingAfterStartFailure(meetingID);
        return false;
    }
    try {
        app_.dictationStore().updateMeetingManualNotes(meetingID, notes);
    } catch (...) {
        Log::app().publicError("store_write_failed");
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
            app_.transitionDatabaseUnavailable(*reason);
        }
        resolveLiveMeetingAfterStartFailure(meetingID);
        return false;
    }
    // Only once the meeting holds them do the notes leave the preparation.
    app_.removeScheduledMeetingNotes(occurrenceKey);
    return true;
}

bool MeetingRecordingCoordinator::consumeScheduledMeetingTemplate(const std::string& occurrenceKey) {
    if (!app_.scheduledMeetingTemplates().contains(occurrenceKey)) {
        return true;
    }
    try {
        app_.removeScheduledMeetingTemplate(occurrenceKey);
    } catch (...) {
        // The choice stays; the start goes on with the template it resolved.
        Log::meeting().publicError("scheduled_template_sidecar_cleanup_failed");
        return false;
    }
    return true;
}

}  // namespace tandrel
