#include <gtest/gtest.h>

#include "MediaLifecycle/Support/DeletionEvidence.hpp"
#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"

namespace tandrel {
namespace {

using testing::fixedNow;

class FailedMeetingPreservation : public testing::MediaLifecycleTest {
protected:
    FailedMeetingPreservation() : evidence_(store_, directory_.path().string()) {}

    void preserve(std::int64_t id, std::optional<Date> end, std::optional<std::string> transcript,
                  const MeetingMediaDeletionSnapshot& retired = MeetingMediaDeletionSnapshot::empty(),
                  std::optional<std::string> mic = std::nullopt) {
        store_.preserveFailedLiveMeeting(id, end, transcript, mic, std::nullopt, std::nullopt, retired);
    }

    std::string column(const std::string& name) { return sqlText("SELECT " + name + " FROM meetings"); }

    testing::DeletionEvidence evidence_;
};

TEST_F(FailedMeetingPreservation, LiveMeetingBecomesFailedWithWhatTheStopSaved) {
    const std::int64_t meeting = insertMeeting({.manualNotes = "note", .rawTranscript = "stored words"});
    sql("UPDATE meetings SET cleaned_transcript = 'x'");
    const std::string retired = mediaPath("chunks/chunk-1.wav");
    preserve(meeting, fixedNow(), "  recovered transcript \n", evidence_.identities({retired}),
             mediaPath("recovery/mic.wav"));
    EXPECT_EQ(column("meeting_status"), "failed");
    EXPECT_EQ(column("end_time"), "2026-03-04T09:15:00Z");
    EXPECT_EQ(sqlInt("SELECT duration_seconds FROM meetings"), 900);
    EXPECT_EQ(column("raw_transcript"), "  recovered transcript \n");
    EXPECT_EQ(sqlInt("SELECT word_count FROM meetings"), 3);
    EXPECT_EQ(column("mic_audio_path"), mediaPath("recovery/mic.wav"));
    EXPECT_EQ(sqlInt("SELECT cleaned_transcript IS NULL FROM meetings"), 1);
    EXPECT_EQ(store_.pendingMeetingMediaDeletionPaths(), std::set<std::string>{evidence_.normalised(retired)});
}

TEST_F(FailedMeetingPreservation, BlankTranscriptAndMissingEndKeepWhatIsStored) {
    const std::int64_t meeting = insertMeeting({.status = "completed", .rawTranscript = "kept"});
    sql("UPDATE meetings SET end_time = '2026-03-04T09:10:00Z', duration_seconds = 600");
    preserve(meeting, std::nullopt, " \n\t");
    EXPECT_EQ(column("raw_transcript"), "kept");
    EXPECT_EQ(column("end_time"), "2026-03-04T09:10:00Z");
    EXPECT_EQ(sqlInt("SELECT duration_seconds FROM meetings"), 600);
    EXPECT_EQ(column("meeting_status"), "failed");
}

TEST_F(FailedMeetingPreservation, AMeetingLeftWithoutAnyRecordingSaysSoInItsNotes) {
    const std::string note(DictationStore::failedMeetingWithoutAudioNote);
    struct Case {
        const char* name;
        testing::MeetingRow row;
        std::optional<std::string> preservedMic;
        std::optional<std::string> existingNotes;
        std::string expectedNotes;
    };
    const Case cases[] = {
        {"no recording at all", {}, std::nullopt, std::nullopt, note},
        {"a recovered microphone copy", {}, mediaPath("recovery/mic.wav"), std::nullopt, ""},
        {"a recording the row already names", {.savedRecordingPath = mediaPath("saved.wav")}, std::nullopt, std::nullopt, ""},
        {"notes of its own", {}, std::nullopt, "## Decisions", "## Decisions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM meetings");
        const std::int64_t meeting = insertMeeting(c.row);
        if (c.existingNotes) {
            sql("UPDATE meetings SET formatted_notes = '" + *c.existingNotes + "'");
        }
        preserve(meeting, fixedNow(), std::nullopt, MeetingMediaDeletionSnapshot::empty(), c.preservedMic);
        EXPECT_EQ(column("meeting_status"), "failed");
        EXPECT_EQ(column("COALESCE(formatted_notes, '')"), c.expectedNotes);
    }
}

TEST_F(FailedMeetingPreservation, DurationIsZeroBeforeTheStartAndKeptWithoutAParsableStart) {
    const std::int64_t early = insertMeeting();
    preserve(early, dateFromSecondsSince1970(testing::kNowSeconds - 3600), std::nullopt);
    EXPECT_EQ(sqlInt("SELECT duration_seconds FROM meetings WHERE id = " + std::to_string(early)), 0);

    const std::int64_t unparsable = insertMeeting({.startTime = "yesterday"});
    sql("UPDATE meetings SET duration_seconds = 12 WHERE id = " + std::to_string(unparsable));
    preserve(unparsable, fixedNow(), std::nullopt);
    EXPECT_EQ(sqlInt("SELECT duration_seconds FROM meetings WHERE id = " + std::to_string(unparsable)), 12);
    EXPECT_EQ(sqlText("SELECT end_time FROM meetings WHERE id = " + std::to_string(unparsable)),
              "2026-03-04T09:15:00Z");
}

TEST_F(FailedMeetingPreservation, RefusalsLeaveTheMeetingUntouched) {
    const std::int64_t meeting = insertMeeting();
    MeetingMediaDeletionSnapshot aliases;
    aliases.paths = {"/tmp/velloro-a.wav", "/tmp/./velloro-a.wav"};
    aliases.identities = {evidence_.identity("/tmp/velloro-a.wav")};
    EXPECT_THROW(preserve(meeting, fixedNow(), "words", aliases), DictationStoreError);
    EXPECT_THROW(preserve(meeting + 1, fixedNow(), "words"), DictationStoreError);
    EXPECT_EQ(column("meeting_status"), "recording");
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 0);
}

TEST_F(FailedMeetingPreservation, ClearingRecoveryPathsNeedsEvidenceOfEveryClearedPath) {
    const std::string mic = mediaPath("recovery/mic.wav");
    const std::string saved = mediaPath("recovery/saved.wav");
    const std::int64_t meeting = insertMeeting({.status = "failed", .micAudioPath = mic, .savedRecordingPath = saved});
    EXPECT_THROW(store_.clearMeetingRecoveryMediaPaths(meeting, saved, evidence_.identities({mic})),
                 DictationStoreError);
    EXPECT_THROW(store_.clearMeetingRecoveryMediaPaths(meeting, std::nullopt, MeetingMediaDeletionSnapshot::empty()),
                 DictationStoreError);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 0);

    // The saved recording stays when it is not the provisional one, and need not be covered then.
    store_.clearMeetingRecoveryMediaPaths(meeting, mediaPath("recovery/other.wav"),
                                          evidence_.identities({mic, mediaPath("chunks/released.wav")}));
    EXPECT_EQ(sqlInt("SELECT mic_audio_path IS NULL FROM meetings"), 1);
    EXPECT_EQ(column("saved_recording_path"), saved);

    store_.clearMeetingRecoveryMediaPaths(meeting, saved, evidence_.identities({saved}));
    EXPECT_EQ(sqlInt("SELECT saved_recording_path IS NULL FROM meetings"), 1);
    EXPECT_EQ(column("meeting_status"), "failed");
}

}  // namespace
}  // namespace tandrel
