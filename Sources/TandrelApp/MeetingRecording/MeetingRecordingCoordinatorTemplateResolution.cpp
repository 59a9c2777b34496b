// What a meeting mode and the user's template choices decide of a new meeting: its template and
// its transcription engine.
#include <algorithm>

#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

MeetingTemplateSnapshot MeetingRecordingCoordinator::startTemplate(const std::optional<CalendarOccurrenceKey>& calendarEventID,
                                                                   const std::optional<MeetingMode>& matchedMode) const {
    const AppConfig config = app_.config();
    const auto& customTemplates = config.customMeetingTemplates;
    if (calendarEventID) {
        const auto& scheduled = app_.scheduledMeetingTemplates();
        if (const auto chosen = scheduled.find(calendarEventID->raw()); chosen != scheduled.end()) {
            if (const auto definition = MeetingTemplates::resolveExactDefinition(chosen->second, customTemplates)) {
                Log::modes().publicNotice("applying_scheduled_template");
                return definition->snapshot();
            }
        }
    }
    if (matchedMode) {
        if (const auto definition = MeetingTemplates::resolveExactDefinition(matchedMode->templateID, customTemplates)) {
            Log::modes().publicNotice("applying_mode");
            return definition->snapshot();
        }
    }
    return MeetingTemplates::resolveDefinition(config.defaultMeetingTemplateID, customTemplates).snapshot();
}

std::optional<BackendOption> MeetingRecordingCoordinator::modeTranscriptionOverride(const std::optional<MeetingMode>& mode) const {
    if (!mode || !mode->transcriptionBackend || mode->transcriptionBackend->empty()) {
        return std::nullopt;
    }
    const auto option = BackendOption::resolve(*mode->transcriptionBackend, mode->transcriptionModel.value_or(""));
    if (option) {
        const auto downloaded = app_.downloadedTranscriptionBackends();
        if (std::ranges::find(downloaded, *option) != downloaded.end()) {
            return option;
        }
    }
    // The engine is unknown or not on this machine: the settings' engine records the meeting.
    Log::modes().publicNotice("transcription_override");
    return std::nullopt;
}

}  // namespace tandrel
