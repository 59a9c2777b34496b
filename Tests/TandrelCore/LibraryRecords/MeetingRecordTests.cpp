#include <gtest/gtest.h>

#include "TandrelCore/LibraryRecords/MeetingFolder.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingSource.hpp"

namespace tandrel {
namespace {

MeetingRecord meetingWith(std::string notes) {
    return MeetingRecord{1, "t", "2024-01-01T00:00:00Z", 0, "", std::move(notes), 0, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, MeetingStatus::completed, "", std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, MeetingSource::meeting, "", std::nullopt};
}

TEST(MeetingRecord, ClassifiesItsNotes) {
    const struct {
        std::string notes;
        MeetingNotesState state;
    } cases[] = {
        {" \n \n ", MeetingNotesState::missing},
        {"  ## Raw Transcript  ", MeetingNotesState::rawTranscriptFallback},
        {"## RAW TRANSCRIPT\nanything", MeetingNotesState::rawTranscriptFallback},
        {"## Raw Transcript\n\nRecovered from live transcript checkpoints after the meeting did not finalize normally.",
         MeetingNotesState::rawTranscriptFallback},
        {"## Raw TranscriptX", MeetingNotesState::structuredNotes},
        {"## Raw Transcript: notes", MeetingNotesState::structuredNotes},
        {"# Summary\n- done", MeetingNotesState::structuredNotes},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(meetingWith(testCase.notes).notesState(), testCase.state) << testCase.notes;
    }
}

TEST(MeetingRecord, AppliedTemplateFallsBackToAuto) {
    MeetingRecord meeting = meetingWith("");
    EXPECT_EQ(meeting.appliedTemplateID(), "auto");
    EXPECT_EQ(meeting.appliedTemplateName(), "Auto");
    EXPECT_EQ(meeting.appliedTemplateKind(), MeetingTemplateKind::automatic);
    meeting.selectedTemplateID = "   ";
    EXPECT_EQ(meeting.appliedTemplateID(), "auto");
    meeting.selectedTemplateID = "  standup \n";
    meeting.selectedTemplateName = " Standup ";
    meeting.selectedTemplateKind = MeetingTemplateKind::custom;
    EXPECT_EQ(meeting.appliedTemplateID(), "standup");
    EXPECT_EQ(meeting.appliedTemplateName(), "Standup");
    EXPECT_EQ(meeting.appliedTemplateKind(), MeetingTemplateKind::custom);
}

TEST(MeetingRecord, EnumerationsComeOnlyFromTheirRawTexts) {
    EXPECT_EQ(fromRawValue<MeetingStatus>("note_only"), MeetingStatus::noteOnly);
    EXPECT_EQ(fromRawValue<MeetingStatus>("noteOnly"), std::nullopt);
    EXPECT_EQ(fromRawValue<MeetingSource>("audio_import"), MeetingSource::audioImport);
    EXPECT_EQ(fromRawValue<MeetingTemplateKind>("auto"), MeetingTemplateKind::automatic);
    EXPECT_EQ(rawValue(MeetingTemplateKind::automatic), "auto");
    EXPECT_EQ(fromRawValue<MeetingNotesState>("raw_transcript_fallback"), MeetingNotesState::rawTranscriptFallback);
}

TEST(MeetingRecordJSON, DecodesToleratedFieldsWithDefaultsAndLeavesAbsentOptionalsOut) {
    const auto json = nlohmann::json::parse(R"({"id": 4, "title": "Sync", "startTime": "2024-01-01T09:00:00Z",
        "durationSeconds": 60.5, "rawTranscript": "hi", "formattedNotes": "", "wordCount": 1, "folderID": null,
        "status": "paused", "source": 3})");
    const MeetingRecord meeting = meetingRecordFromJSON(json);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.source, MeetingSource::meeting);
    EXPECT_EQ(meeting.manualNotes, "");
    EXPECT_EQ(meeting.createdAt, "");
    EXPECT_EQ(meeting.folderID, std::nullopt);

    const auto encoded = toJSON(meeting);
    EXPECT_FALSE(encoded.contains("folderID"));
    EXPECT_EQ(encoded.dump(),
              R"({"id":4,"title":"Sync","startTime":"2024-01-01T09:00:00Z","durationSeconds":60.5,"rawTranscript":"hi",)"
              R"("formattedNotes":"","wordCount":1,"status":"completed","manualNotes":"","source":"meeting","createdAt":""})");
    EXPECT_EQ(meetingRecordFromJSON(nlohmann::json::parse(encoded.dump())), meeting);
}

TEST(MeetingRecordJSON, RejectsWrongTypesAndUnknownTemplateKinds) {
    const auto base = nlohmann::json::parse(R"({"id": 4, "title": "Sync", "startTime": "t", "durationSeconds": 1,
        "rawTranscript": "", "formattedNotes": "", "wordCount": 0})");
    EXPECT_NO_THROW(meetingRecordFromJSON(base));
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"selectedTemplateKind", "fancy"}, {"title", nullptr}, {"wordCount", "3"}, {"micAudioPath", 5}}) {
        nlohmann::json broken = base;
        broken[key] = value;
        EXPECT_THROW(meetingRecordFromJSON(broken), nlohmann::json::exception) << key;
    }
    nlohmann::json missing = base;
    missing.erase("rawTranscript");
    EXPECT_THROW(meetingRecordFromJSON(missing), nlohmann::json::exception);
    EXPECT_THROW(meetingFolderFromJSON(nlohmann::json::parse(R"({"id": 1, "name": "a"})")), nlohmann::json::exception);
}

}  // namespace
}  // namespace tandrel
