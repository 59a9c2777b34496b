#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TandrelApp/KnowledgeBase/CorvMeetingProjectionMapping.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

MeetingRecord libraryMeeting() {
    MeetingRecord record{};
    record.id = 42;
    record.title = "Review";
    record.startTime = "2026-03-04T09:15:00Z";
    record.durationSeconds = 59.5;
    record.rawTranscript = "raw words";
    record.formattedNotes = "A";
    record.wordCount = 2;
    record.status = MeetingStatus::completed;
    record.manualNotes = "B";
    record.source = MeetingSource::meeting;
    return record;
}

TEST(CorvMeetingProjectionMapping, OnlyFinishedMeetingsAreProjected) {
    for (const MeetingStatus status : {MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::failed}) {
        MeetingRecord record = libraryMeeting();
        record.status = status;
        EXPECT_FALSE(corvProjectable(record)) << rawValue(status);
    }
    MeetingRecord noteOnly = libraryMeeting();
    noteOnly.status = MeetingStatus::noteOnly;
    EXPECT_EQ(corvProjectable(noteOnly)->status, "note_only");
}

TEST(CorvMeetingProjectionMapping, AFinishedMeetingCarriesItsValuesNotesAndTranscript) {
    const auto meeting = corvProjectable(libraryMeeting());
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->externalId, "velloro-meeting-42");
    EXPECT_EQ(meeting->title, "Review");
    EXPECT_EQ(meeting->status, "completed");
    EXPECT_EQ(meeting->source, "meeting");
    EXPECT_EQ(meeting->startedAt, parseISO8601("2026-03-04T09:15:00Z"));
    EXPECT_EQ(meeting->endedAt, *parseISO8601("2026-03-04T09:15:00Z") + std::chrono::duration<double>(59.5));
    EXPECT_EQ(meeting->durationSeconds, 60);
    EXPECT_EQ(meeting->wordCount, 2);
    EXPECT_EQ(meeting->calendarEventKey, std::nullopt);
    EXPECT_EQ(meeting->notesMarkdown, "A\n\n## Manual notes\n\nB");
    EXPECT_TRUE(meeting->turns.empty());
    EXPECT_EQ(meeting->transcriptMarkdown, "raw words");

    struct Case {
        const char* name;
        std::function<void(MeetingRecord&)> change;
        std::function<void(const CorvProjectableMeeting&)> check;
    };
    const std::vector<Case> cases = {
        {"manual notes alone", [](MeetingRecord& r) { r.formattedNotes = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.notesMarkdown, "B"); }},
        {"no notes at all", [](MeetingRecord& r) { r.formattedNotes = r.manualNotes = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.notesMarkdown, std::nullopt); }},
        {"formatted notes alone", [](MeetingRecord& r) { r.manualNotes = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.notesMarkdown, "A"); }},
        {"a cleaned transcript", [](MeetingRecord& r) { r.cleanedTranscript = "clean words"; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.transcriptMarkdown, "clean words"); }},
        {"an empty cleaned transcript", [](MeetingRecord& r) { r.cleanedTranscript = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.transcriptMarkdown, "raw words"); }},
        {"no transcript", [](MeetingRecord& r) { r.rawTranscript = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.transcriptMarkdown, std::nullopt); }},
        {"an imported recording", [](MeetingRecord& r) { r.source = MeetingSource::audioImport; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.source, "audio_import"); }},
        {"an empty calendar key", [](MeetingRecord& r) { r.calendarEventID = ""; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.calendarEventKey, ""); }},
        {"a start that is no date", [](MeetingRecord& r) { r.startTime = "yesterday"; },
         [](const CorvProjectableMeeting& m) {
             EXPECT_EQ(m.startedAt, std::nullopt);
             EXPECT_EQ(m.endedAt, std::nullopt);
         }},
        {"a start with an offset", [](MeetingRecord& r) { r.startTime = "2026-03-04T10:15:00+01:00"; },
         [](const CorvProjectableMeeting& m) { EXPECT_EQ(m.startedAt, parseISO8601("2026-03-04T09:15:00Z")); }},
        {"a length that is no number", [](MeetingRecord& r) { r.durationSeconds = std::numeric_limits<double>::quiet_NaN(); },
         [](const CorvProjectableMeeting& m) {
             EXPECT_EQ(m.durationSeconds, std::nullopt);
             EXPECT_EQ(m.endedAt, std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRecord record = libraryMeeting();
        c.change(record);
        const auto changed = corvProjectable(record);
        ASSERT_TRUE(changed);
        c.check(*changed);
    }
}

}  // namespace
}  // namespace tandrel
