#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/LibraryRecords/CalendarContextSamples.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"
#include "TandrelCore/MediaLifecycle/Support/DeletionEvidence.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

MeetingWriteValues values(std::string transcript, const char* start = "2025-05-01T10:00:00Z",
                          const char* end = "2025-05-01T10:30:00Z") {
    MeetingWriteValues written;
    written.title = "Weekly sync";
    written.startTime = *parseISO8601(start);
    written.endTime = *parseISO8601(end);
    written.rawTranscript = std::move(transcript);
    written.formattedNotes = "# Notes";
    return written;
}

class DictationStoreMeetingWrites : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    long long count(const std::string& sql) {
        return store_.withDatabase([&](sqlite3* db) { return testing::queryInt(db, sql); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(DictationStoreMeetingWrites, InsertStoresACompletedMeetingWithUTCTimes) {
    MeetingWriteValues written = values("one two three");
    written.startTime = dateFromSecondsSince1970(secondsSince1970(written.startTime) + 0.75);
    written.selectedTemplateKind = MeetingTemplateKind::custom;
    const auto id = store_.insertMeeting(written, MeetingSource::audioImport, MeetingMediaDeletionSnapshot::empty());
    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->startTime, "2025-05-01T10:00:00Z");
    EXPECT_EQ(meeting->wordCount, 3);
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->manualNotes, "");
    EXPECT_EQ(meeting->folderID, std::nullopt);
    EXPECT_EQ(meeting->source, MeetingSource::audioImport);
    EXPECT_EQ(meeting->selectedTemplateKind, MeetingTemplateKind::custom);
    EXPECT_NEAR(meeting->durationSeconds, 1799.25, 1e-6);

    const auto backwards = store_.insertMeeting(values("", "2025-05-01T10:00:00Z", "2025-05-01T09:00:00Z"),
                                                MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    EXPECT_EQ(store_.meeting(backwards)->durationSeconds, 0.0);
}

TEST_F(DictationStoreMeetingWrites, DuplicateCalendarEventIsRefusedWholly) {
    MeetingWriteValues written = values("x");
    written.calendarEventID = "event-1";
    store_.insertMeeting(written, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    try {
        store_.insertMeeting(written, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count("SELECT count(*) FROM meetings"), 1);
}

TEST_F(DictationStoreMeetingWrites, LiveMeetingStartsEmptyWithItsCalendarSnapshot) {
    const auto context = testing::fullCalendarContext();
    const auto id = store_.createLiveMeeting("Planning", "event-1", *parseISO8601("2025-05-01T10:00:00Z"), "t1",
                                             std::nullopt, MeetingTemplateKind::builtin, std::nullopt, context);
    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::recording);
    EXPECT_EQ(meeting->durationSeconds, 0.0);
    EXPECT_EQ(meeting->rawTranscript, "");
    EXPECT_EQ(meeting->formattedNotes, "");
    EXPECT_EQ(meeting->micAudioPath, std::nullopt);
    EXPECT_EQ(meeting->source, MeetingSource::meeting);
    EXPECT_EQ(meeting->selectedTemplateID, "t1");
    EXPECT_EQ(store_.meetingCalendarContext(id), context);

    // A second start for the same event writes nothing.
    EXPECT_THROW(store_.createLiveMeeting("Again", "event-1", *parseISO8601("2025-05-01T10:05:00Z"), std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                 LibraryError);
    auto invalid = context;
    invalid.eventIdentifier = std::string(2049, 'e');
    EXPECT_THROW(store_.createLiveMeeting("Bad", "event-2", *parseISO8601("2025-05-01T11:00:00Z"), std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, invalid),
                 MeetingCalendarPersistenceError);
    EXPECT_EQ(count("SELECT count(*) FROM meetings"), 1);
}

TEST_F(DictationStoreMeetingWrites, CompletionCountsManualNotesAndDropsCheckpoints) {
    const auto id = store_.insertMeeting(values(""), MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    store_.updateMeetingStatus(id, MeetingStatus::recording);
    store_.updateMeetingManualNotes(id, "my notes");
    store_.appendLiveTranscriptCheckpoints(id, {{"00:01", "A", 1, 2, "live line"}});
    MeetingWriteValues finished = values("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10");
    finished.micAudioPath = "/tmp/mic.wav";
    store_.completeLiveMeeting(id, finished, MeetingMediaDeletionSnapshot::empty());
    const auto meeting = store_.meeting(id);
    EXPECT_EQ(meeting->wordCount, 12);
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->manualNotes, "my notes");
    EXPECT_EQ(meeting->micAudioPath, "/tmp/mic.wav");
    EXPECT_EQ(store_.liveTranscriptCheckpointText(id), std::nullopt);

    try {
        store_.completeLiveMeeting(42, finished, MeetingMediaDeletionSnapshot::empty());
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_STREQ(error.what(), "Meeting 42 no longer exists.");
    }
}

TEST_F(DictationStoreMeetingWrites, CompletionRecordsTheEvidenceOfTheMediaItGivesUp) {
    const auto id = store_.insertMeeting(values(""), MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    store_.updateMeetingStatus(id, MeetingStatus::recording);
    store_.appendLiveTranscriptCheckpoints(id, {{"00:01", "A", 1, 2, "line"}});
    const testing::DeletionEvidence evidence(store_, "/tmp/root");
    MeetingMediaDeletionSnapshot retired;
    retired.paths = {"/tmp/root/chunks/chunk-1.wav"};
    retired.absences = {evidence.absence("/tmp/root/chunks/chunk-1.wav")};
    store_.completeLiveMeeting(id, values("final words"), retired);
    EXPECT_EQ(store_.meeting(id)->wordCount, 2);
    EXPECT_EQ(store_.liveTranscriptCheckpointText(id), std::nullopt);
    EXPECT_EQ(store_.pendingMeetingMediaDeletionPaths(), (std::set<std::string>{"/tmp/root/chunks/chunk-1.wav"}));
}

TEST_F(DictationStoreMeetingWrites, CollidingRetiredPathsRollTheCompletionBack) {
    const auto id = store_.insertMeeting(values("before"), MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    MeetingMediaDeletionSnapshot colliding;
    colliding.paths = {"/tmp/a.wav", "/tmp/./a.wav"};
    EXPECT_THROW(store_.completeLiveMeeting(id, values("after"), colliding), DictationStoreError);
    EXPECT_EQ(store_.meeting(id)->rawTranscript, "before");
    EXPECT_EQ(count("SELECT count(*) FROM meeting_media_deletion_outbox"), 0);
}

TEST_F(DictationStoreMeetingWrites, DeletionWithoutEvidenceOnlyForMeetingsWithoutMedia) {
    const auto noteOnly = store_.insertMeeting(values(""), MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    store_.appendLiveTranscriptCheckpoints(noteOnly, {{"00:01", "A", 1, 2, "line"}});
    MeetingWriteValues withMedia = values("x");
    withMedia.micAudioPath = "/tmp/mic.wav";
    const auto recorded = store_.insertMeeting(withMedia, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    const auto folder = store_.createFolder("kept");

    try {
        store_.deleteMeeting(recorded);
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_STREQ(error.what(), "Meeting media could not be authenticated for deletion.");
    }
    EXPECT_THROW(store_.clearMeetings(), DictationStoreError);
    EXPECT_EQ(count("SELECT count(*) FROM meetings"), 2);

    store_.deleteMeeting(noteOnly);
    EXPECT_EQ(store_.meeting(noteOnly), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM meeting_transcript_checkpoints"), 0);
    EXPECT_THROW(store_.deleteMeeting(noteOnly), DictationStoreError);

    store_.updateMeetingSavedRecordingPath(recorded, std::nullopt);
    store_.withDatabase([&](sqlite3* db) {
        DictationStore::execute(db, "UPDATE meetings SET mic_audio_path = NULL");
    });
    store_.clearMeetings();
    EXPECT_EQ(count("SELECT count(*) FROM meetings"), 0);
    EXPECT_EQ(store_.listFolders().front().id, folder);
}

}  // namespace
}  // namespace tandrel
