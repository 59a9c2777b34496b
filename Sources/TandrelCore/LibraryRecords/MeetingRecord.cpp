#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "TandrelCore/Foundation/JSONFields.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kRawTranscriptHeading = "## raw transcript";

std::string trimmedOr(const std::optional<std::string>& value, const char* fallback) {
    if (value) {
        if (std::string trimmed = trimmedWhitespace(*value); !trimmed.empty()) {
            return trimmed;
        }
    }
    return fallback;
}

using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

MeetingNotesState MeetingRecord::notesState() const {
    const std::string trimmed = trimmedWhitespace(formattedNotes);
    if (trimmed.empty()) {
        return MeetingNotesState::missing;
    }
    std::string lowered;
    icu::UnicodeString::fromUTF8(trimmed).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    const std::string_view text(lowered);
    if (text == kRawTranscriptHeading ||
        (text.size() > kRawTranscriptHeading.size() && text.substr(0, kRawTranscriptHeading.size()) == kRawTranscriptHeading &&
         text[kRawTranscriptHeading.size()] == '\n')) {
        return MeetingNotesState::rawTranscriptFallback;
    }
    return MeetingNotesState::structuredNotes;
}

std::string MeetingRecord::appliedTemplateID() const { return trimmedOr(selectedTemplateID, "auto"); }

std::string MeetingRecord::appliedTemplateName() const { return trimmedOr(selectedTemplateName, "Auto"); }

OrderedJson toJSON(const MeetingRecord& meeting) {
    OrderedJson json;
    json["id"] = meeting.id;
    json["title"] = meeting.title;
    json["startTime"] = meeting.startTime;
    json["durationSeconds"] = meeting.durationSeconds;
    json["rawTranscript"] = meeting.rawTranscript;
    json["formattedNotes"] = meeting.formattedNotes;
    json["wordCount"] = meeting.wordCount;
    putOptional(json, "folderID", meeting.folderID);
    putOptional(json, "calendarEventID", meeting.calendarEventID);
    putOptional(json, "micAudioPath", meeting.micAudioPath);
    putOptional(json, "systemAudioPath", meeting.systemAudioPath);
    putOptional(json, "savedRecordingPath", meeting.savedRecordingPath);
    json["status"] = rawValue(meeting.status);
    json["manualNotes"] = meeting.manualNotes;
    putOptional(json, "selectedTemplateID", meeting.selectedTemplateID);
    putOptional(json, "selectedTemplateName", meeting.selectedTemplateName);
    if (meeting.selectedTemplateKind) {
        json["selectedTemplateKind"] = rawValue(*meeting.selectedTemplateKind);
    }
    putOptional(json, "selectedTemplatePrompt", meeting.selectedTemplatePrompt);
    json["source"] = rawValue(meeting.source);
    json["createdAt"] = meeting.createdAt;
    putOptional(json, "cleanedTranscript", meeting.cleanedTranscript);
    return json;
}

MeetingRecord meetingRecordFromJSON(const Json& json) {
    std::optional<MeetingTemplateKind> kind;
    if (const auto kindText = optional<std::string>(json, "selectedTemplateKind")) {
        kind = fromRawValue<MeetingTemplateKind>(*kindText);
        if (!kind) {
            throw Json::other_error::create(501, "unknown selectedTemplateKind", &json);
        }
    }
    const auto tolerantText = [&](const char* key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::optional<MeetingStatus> status = fromRawValue<MeetingStatus>(tolerantText("status"));
    const std::optional<MeetingSource> source = fromRawValue<MeetingSource>(tolerantText("source"));
    return MeetingRecord{
        required<std::int64_t>(json, "id"),
        required<std::string>(json, "title"),
        required<std::string>(json, "startTime"),
        required<double>(json, "durationSeconds"),
        required<std::string>(json, "rawTranscript"),
        required<std::string>(json, "formattedNotes"),
        required<std::int32_t>(json, "wordCount"),
        optional<std::int64_t>(json, "folderID"),
        optional<std::string>(json, "calendarEventID"),
        optional<std::string>(json, "micAudioPath"),
        optional<std::string>(json, "systemAudioPath"),
        optional<std::string>(json, "savedRecordingPath"),
        status.value_or(MeetingStatus::completed),
        tolerantText("manualNotes"),
        optional<std::string>(json, "selectedTemplateID"),
        optional<std::string>(json, "selectedTemplateName"),
        kind,
        optional<std::string>(json, "selectedTemplatePrompt"),
        source.value_or(MeetingSource::meeting),
        tolerantText("createdAt"),
        optional<std::string>(json, "cleanedTranscript"),
    };
}

}  // namespace tandrel
