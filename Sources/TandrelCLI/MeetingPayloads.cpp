#include "TandrelCLI/MeetingPayloads.hpp"

#include <string>

namespace tandrel {

namespace {

void putOptional(nlohmann::json& json, const char* key, const auto& value) {
    if (value) {
        json[key] = *value;
    }
}

// The fields both payloads share.
nlohmann::json summaryFields(const MeetingRecord& meeting) {
    nlohmann::json json = {
        {"id", meeting.id},
        {"title", meeting.title},
        {"startTime", meeting.startTime},
        {"durationSeconds", meeting.durationSeconds},
        {"wordCount", meeting.wordCount},
        {"status", std::string(rawValue(meeting.status))},
        {"manualNotes", meeting.manualNotes},
        {"notesState", std::string(rawValue(meeting.notesState()))},
        {"selectedTemplateID", meeting.appliedTemplateID()},
        {"selectedTemplateName", meeting.appliedTemplateName()},
        {"selectedTemplateKind", std::string(rawValue(meeting.appliedTemplateKind()))},
    };
    putOptional(json, "folderID", meeting.folderID);
    return json;
}

}  // namespace

nlohmann::json meetingListRow(const MeetingRecord& meeting) { return summaryFields(meeting); }

nlohmann::json meetingDetailPayload(const MeetingRecord& meeting) {
    nlohmann::json json = summaryFields(meeting);
    json["rawTranscript"] = meeting.rawTranscript;
    json["formattedNotes"] = meeting.formattedNotes;
    putOptional(json, "calendarEventID", meeting.calendarEventID);
    putOptional(json, "micAudioPath", meeting.micAudioPath);
    putOptional(json, "systemAudioPath", meeting.systemAudioPath);
    putOptional(json, "savedRecordingPath", meeting.savedRecordingPath);
    putOptional(json, "selectedTemplatePrompt", meeting.selectedTemplatePrompt);
    return json;
}

}  // namespace tandrel
