#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "MediaLifecycle/Support/DeletionEvidence.hpp"
#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::fixedNow;
using testing::secondsAfterNow;
using ::testing::HasSubstr;

constexpr double kLease = 120;

class DeletionOutbox : public testing::MediaLifecycleTest {
protected:
    DeletionOutbox() : evidence_(store_, directory_.path().string()) {
        std::filesystem::create_directories(directory_ / "media");
    }

    // Enqueues identity evidence of the paths, as a change that retires them would.
    void enqueue(const std::vector<std::string>& paths) {
        const MeetingMediaDeletionSnapshot snapshot = evidence_.identities(paths);
        store_.withDatabase([&](sqlite3* db) {
            DictationStore::withImmediateTransaction(db, [&] { store_.enqueueRetiredMeetingMedia(snapshot, db); });
        });
    }

    MeetingMediaDeletionOutboxEntry claim(const std::string& owner, Date now = fixedNow()) {
        std::optional<MeetingMediaDeletionOutboxEntry> entry = store_.claimMeetingMediaDeletion(owner, now, kLease);
        if (!entry) {
            throw std::runtime_error("nothing to claim");
        }
        return std::move(*entry);
    }

    // Resolves the entry with a file operation that counts its calls.
    bool resolve(const MeetingMediaDeletionOutboxEntry& entry, const std::string& owner,
                 const std::set<std::string>& protectedPaths = {}, Date now = fixedNow()) {
        return store_.resolveClaimedMeetingMediaDeletion(
            entry.entryID, owner, entry.attemptCount, protectedPaths, now, [&](const auto&) {
                ++operationCalls_;
                return MeetingMediaDeletionResolution::removed;
            });
    }

    // Enqueues, claims and resolves the deletion of one path.
    void retire(const std::string& path) {
        enqueue({path});
        resolve(claim("drain"), "drain");
    }

    std::string insertFailure(const std::string& micAudioPath) {
        try {
            insertMeeting({.status = "completed", .micAudioPath = micAudioPath});
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    testing::DeletionEvidence evidence_;
    int operationCalls_ = 0;
};

// The done-when case: evidence that misses one path deletes nothing.
TEST_F(DeletionOutbox, DeletionWithEvidenceMissingOnePathDeletesNothing) {
    const std::string mic = mediaPath("media/mic.wav");
    const std::string system = mediaPath("media/system.wav");
    const std::int64_t meeting = insertMeeting({.status = "completed", .micAudioPath = mic, .systemAudioPath = system});
    EXPECT_EQ(store_.meetingMediaDeletionPaths(meeting),
              (std::set<std::string>{evidence_.normalised(mic), evidence_.normalised(system)}));

    MeetingMediaDeletionSnapshot missingOne = evidence_.identities({mic});
    try {
        store_.deleteMeeting(meeting, missingOne);
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error.errorCase(), DictationStoreError::Case::meetingMediaDeletionEvidenceRequired);
        EXPECT_EQ(error.description(), "Meeting media could not be authenticated for deletion.");
    }
    // Naming both paths but proving only one is refused the same way.
    missingOne.paths.insert(system);
    EXPECT_THROW(store_.deleteMeeting(meeting, missingOne), DictationStoreError);
    EXPECT_THROW(store_.deleteMeeting(meeting, MeetingMediaDeletionSnapshot::empty()), DictationStoreError);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meetings"), 1);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 0);

    store_.deleteMeeting(meeting, evidence_.identities({mic, system}));
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meetings"), 0);
    EXPECT_EQ(store_.pendingMeetingMediaDeletionPaths(),
              (std::set<std::string>{evidence_.normalised(mic), evidence_.normalised(system)}));
}

TEST_F(DeletionOutbox, DeletionRefusesAMeetingStillBeingRecovered) {
    const std::int64_t meeting = insertMeeting();
    store_.createMeetingStopJob(creation(meeting));
    try {
        store_.deleteMeeting(meeting, MeetingMediaDeletionSnapshot::empty());
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error.description(), "A stopped meeting is still being recovered.");
    }
    EXPECT_THROW(store_.clearMeetings(MeetingMediaDeletionSnapshot::empty()), DictationStoreError);
    EXPECT_THROW(store_.deleteMeeting(meeting + 1, MeetingMediaDeletionSnapshot::empty()), DictationStoreError);
}

TEST_F(DeletionOutbox, DeletionTakesTheCompletedStopJobAndItsMediaAlong) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {MeetingStopMediaRole::rawMic});
    createReadyJob(job);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard);
    store_.completeLiveMeetingFromStopJob(completion(job, false));

    const std::set<std::string> expected = store_.meetingMediaDeletionPaths(meeting);
    EXPECT_EQ(expected, (std::set<std::string>{evidence_.normalised(mediaPath("sources/raw_mic.wav")),
                                               evidence_.normalised(mediaPath("job/raw_mic.wav"))}));
    MeetingMediaDeletionSnapshot snapshot;
    snapshot.paths = {mediaPath("sources/raw_mic.wav"), mediaPath("job/raw_mic.wav")};
    snapshot.absences = {evidence_.absence(mediaPath("sources/raw_mic.wav"))};
    snapshot.identities = {evidence_.identity(mediaPath("job/raw_mic.wav"))};
    store_.deleteMeeting(meeting, snapshot);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_stop_jobs"), 0);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_stop_job_media"), 0);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox WHERE evidence_kind = 'absence'"), 1);
}

TEST_F(DeletionOutbox, ClearingMeetingsRecordsEveryPath) {
    store_.clearMeetings(MeetingMediaDeletionSnapshot::empty());
    const std::string first = mediaPath("media/first.wav");
    const std::string second = mediaPath("media/second.wav");
    insertMeeting({.status = "completed", .micAudioPath = first});
    insertMeeting({.status = "completed", .savedRecordingPath = " " + second + "\n"});
    EXPECT_THROW(store_.clearMeetings(evidence_.identities({first})), DictationStoreError);
    store_.clearMeetings(evidence_.identities({first, second}));
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meetings"), 0);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 2);
}

TEST_F(DeletionOutbox, SameEvidenceEnqueuedAgainRearmsItsRow) {
    const std::string path = mediaPath("media/a.wav");
    enqueue({path});
    const MeetingMediaDeletionOutboxEntry claimed = claim("drain");
    const std::string firstBatch = sqlText("SELECT batch_id FROM meeting_media_deletion_outbox");
    store_.currentDate = [] { return secondsAfterNow(30); };
    enqueue({path});
    const std::vector<MeetingMediaDeletionOutboxEntry> entries = store_.meetingMediaDeletionOutboxEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entryID, claimed.entryID);
    EXPECT_EQ(entries[0].state, MeetingMediaDeletionOutboxState::pending);
    EXPECT_EQ(entries[0].attemptCount, 0);
    EXPECT_EQ(entries[0].createdAt, fixedNow());
    EXPECT_EQ(entries[0].updatedAt, secondsAfterNow(30));
    EXPECT_NE(entries[0].batchID.lowercaseText(), firstBatch);
    // The claimant of the old arming is refused before its file operation runs.
    EXPECT_THROW(resolve(claimed, "drain"), LibraryError);
    EXPECT_EQ(operationCalls_, 0);
}

// The done-when fencing: a second claimant of a lapsed entry fences the first.
TEST_F(DeletionOutbox, SecondClaimantFencesTheFirst) {
    enqueue({mediaPath("media/a.wav")});
    const MeetingMediaDeletionOutboxEntry first = claim("drain-a");
    EXPECT_FALSE(store_.claimMeetingMediaDeletion("drain-b", secondsAfterNow(kLease - 0.001), kLease));
    const MeetingMediaDeletionOutboxEntry second = claim("drain-b", secondsAfterNow(kLease));
    EXPECT_EQ(second.attemptCount, 2);

    try {
        resolve(first, "drain-a", {}, secondsAfterNow(kLease + 1));
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), 11);
        EXPECT_EQ(error.description(), "Meeting media deletion outbox is invalid.");
    }
    // Even the first owner's name with the new attempt is not its claim once another owner holds it.
    EXPECT_THROW(store_.resolveClaimedMeetingMediaDeletion(second.entryID, "drain-a", second.attemptCount, {},
                                                           secondsAfterNow(kLease + 1),
                                                           [](const auto&) { return MeetingMediaDeletionResolution::removed; }),
                 LibraryError);
    EXPECT_EQ(operationCalls_, 0);

    EXPECT_TRUE(resolve(second, "  drain-b ", {}, secondsAfterNow(kLease + 1)));
    EXPECT_EQ(operationCalls_, 1);
    EXPECT_EQ(store_.meetingMediaDeletionOutboxEntries()[0].state, MeetingMediaDeletionOutboxState::resolved);
}

TEST_F(DeletionOutbox, ClaimAndResolveRefuseBadArguments) {
    enqueue({mediaPath("media/a.wav")});
    for (double lease : {0.5, 601.0}) {
        EXPECT_THROW(store_.claimMeetingMediaDeletion("drain", fixedNow(), lease), LibraryError);
    }
    EXPECT_THROW(store_.claimMeetingMediaDeletion(std::string(129, 'o'), fixedNow(), kLease), LibraryError);
    EXPECT_THROW(store_.claimMeetingMediaDeletion(" \n", fixedNow(), kLease), LibraryError);
    const MeetingMediaDeletionOutboxEntry entry = claim(" drain ");
    EXPECT_EQ(entry.claimOwner, "drain");
    EXPECT_THROW(store_.resolveClaimedMeetingMediaDeletion(entry.entryID, "drain", 0, {}, fixedNow(), {}), LibraryError);
    // A resolution at the very expiry is too late.
    EXPECT_THROW(resolve(entry, "drain", {}, secondsAfterNow(kLease)), LibraryError);
    EXPECT_THROW(resolve(entry, "drain", {"relative"}), LibraryError);
    EXPECT_EQ(operationCalls_, 0);
}

TEST_F(DeletionOutbox, ExternallyProtectedPathGoesBackToPending) {
    const std::string path = mediaPath("media/a.wav");
    enqueue({path, mediaPath("media/b.wav")});
    const MeetingMediaDeletionOutboxEntry entry = claim("drain");
    const std::string entryPath = entry.identity->path;
    EXPECT_FALSE(resolve(entry, "drain", {entryPath}));
    EXPECT_EQ(operationCalls_, 0);
    const MeetingMediaDeletionOutboxEntry again = claim("drain");
    EXPECT_EQ(again.entryID, entry.entryID);
    EXPECT_EQ(again.attemptCount, 2);
    EXPECT_FALSE(resolve(again, "drain", {entryPath}));
    // A drain passes over the entry that waits and reaches the one behind it.
    const auto behind = store_.claimMeetingMediaDeletion("drain", fixedNow(), kLease, {entry.entryID});
    ASSERT_TRUE(behind);
    EXPECT_NE(behind->entryID, entry.entryID);
    EXPECT_FALSE(store_.claimMeetingMediaDeletion("drain", fixedNow(), kLease, {entry.entryID, behind->entryID}));
}

TEST_F(DeletionOutbox, FileOperationFailureKeepsTheClaim) {
    enqueue({mediaPath("media/a.wav")});
    const MeetingMediaDeletionOutboxEntry entry = claim("drain");
    EXPECT_THROW(store_.resolveClaimedMeetingMediaDeletion(entry.entryID, "drain", entry.attemptCount, {}, fixedNow(),
                                                           [](const auto&) -> MeetingMediaDeletionResolution {
                                                               throw std::runtime_error("unlink failed");
                                                           }),
                 std::runtime_error);
    EXPECT_EQ(store_.meetingMediaDeletionOutboxEntries()[0].state, MeetingMediaDeletionOutboxState::claimed);
}

// The done-when guard: once resolved, no spelling of the path may be named again.
TEST_F(DeletionOutbox, ResolvedPathIsRefusedInEverySpelling) {
    const std::string path = mediaPath("media/Recording-Caf\xc3\xa9.wav");
    retire(path);
    std::filesystem::create_directory_symlink(directory_ / "media", directory_ / "alias");

    const std::string nfd = mediaPath("media/Recording-Cafe\xcc\x81.wav");
    for (const std::string& spelling :
         {path, mediaPath("MEDIA/recording-CAF\xc3\x89.wav"), nfd, mediaPath("alias/Recording-Caf\xc3\xa9.wav"),
          mediaPath("media/../media/./Recording-Caf\xc3\xa9.wav")}) {
        EXPECT_THAT(insertFailure(spelling), HasSubstr("retired meeting media path")) << spelling;
    }
    EXPECT_EQ(insertFailure(mediaPath("media/other.wav")), "");
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meetings"), 1);

    // Stop-job media rows are guarded the same way.
    const std::int64_t meeting = insertMeeting();
    MeetingStopJobCreation job = creation(meeting);
    job.media[0].targetPath = nfd;
    EXPECT_THAT([&] {
        try {
            store_.createMeetingStopJob(job);
        } catch (const LibraryError& error) {
            return std::string(error.description());
        }
        return std::string();
    }(), HasSubstr("retired meeting media path"));
}

// An entry whose path a meeting still names waits in the outbox without touching the file: a
// resolved entry there would make the guard refuse every later write of the meeting's paths.
TEST_F(DeletionOutbox, PathInLiveUseStaysPendingUntilNoRowNamesIt) {
    const std::string path = mediaPath("media/a.wav");
    const std::int64_t meeting = insertMeeting({.status = "completed", .micAudioPath = path});
    const std::string id = std::to_string(meeting);
    enqueue({path});
    const MeetingMediaDeletionOutboxEntry first = claim("drain");
    EXPECT_FALSE(resolve(first, "drain"));
    EXPECT_EQ(operationCalls_, 0);
    EXPECT_EQ(store_.meetingMediaDeletionOutboxEntries()[0].state, MeetingMediaDeletionOutboxState::pending);

    // Writes of the meeting go on, including those naming its other media paths.
    sql("UPDATE meetings SET title = 'Renamed' WHERE id = " + id);
    EXPECT_NO_THROW(store_.updateMeetingSavedRecordingPath(meeting, mediaPath("media/saved.m4a")));
    sql("UPDATE meetings SET system_audio_path = '" + mediaPath("media/system.wav") + "' WHERE id = " + id);
    EXPECT_EQ(sqlText("SELECT saved_recording_path FROM meetings"), mediaPath("media/saved.m4a"));

    // The next drain still finds the path in use; once the row lets go of it, the drain after resolves it.
    const MeetingMediaDeletionOutboxEntry second = claim("drain");
    EXPECT_EQ(second.entryID, first.entryID);
    EXPECT_FALSE(resolve(second, "drain"));
    sql("UPDATE meetings SET mic_audio_path = NULL WHERE id = " + id);
    EXPECT_TRUE(resolve(claim("drain"), "drain"));
    EXPECT_EQ(operationCalls_, 1);
    EXPECT_EQ(store_.meetingMediaDeletionOutboxEntries()[0].state, MeetingMediaDeletionOutboxState::resolved);
    EXPECT_THAT(insertFailure(path), HasSubstr("retired meeting media path"));
}

// A path a stop-job media row still names waits the same way.
TEST_F(DeletionOutbox, PathNamedByAStopJobStaysPending) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {MeetingStopMediaRole::rawMic});
    store_.createMeetingStopJob(job);
    enqueue({job.media[0].targetPath});
    EXPECT_FALSE(resolve(claim("drain"), "drain"));
    EXPECT_EQ(operationCalls_, 0);
    EXPECT_EQ(store_.pendingMeetingMediaDeletionPaths().size(), 1u);
}

// A pending entry whose path a live meeting still names must not make an unrelated write of that
// meeting abort: preserving the failed meeting names no path.
TEST_F(DeletionOutbox, EntryInLiveUseDoesNotBlockPreservingTheMeetingThatStillNamesIt) {
    const std::string path = mediaPath("media/live-mic.wav");
    const std::int64_t meeting = insertMeeting({.micAudioPath = path});
    enqueue({path});
    EXPECT_FALSE(resolve(claim("drain"), "drain"));

    EXPECT_NO_THROW(store_.preserveFailedLiveMeeting(meeting, testing::fixedNow(), std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, MeetingMediaDeletionSnapshot::empty()));
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "failed");
    EXPECT_EQ(sqlText("SELECT mic_audio_path FROM meetings"), path);
}

// One entry that cannot be decoded must not stop the deletion of every other file; it stays in the
// outbox, is logged, and keeps failing the listing so that it is seen.
TEST_F(DeletionOutbox, UndecodableEntryIsSkippedLoggedAndKept) {
    store_.currentDate = [] { return secondsAfterNow(-60); };
    enqueue({mediaPath("media/old.wav")});
    store_.currentDate = fixedNow;
    enqueue({mediaPath("media/new.wav")});
    sql("UPDATE meeting_media_deletion_outbox SET entry_id = upper(entry_id) WHERE created_at_ms < " +
        std::to_string(sqlInt("SELECT max(created_at_ms) FROM meeting_media_deletion_outbox")));

    testing::StandardErrorCapture standardError;
    const MeetingMediaDeletionOutboxEntry entry = claim("drain");
    EXPECT_THAT(standardError.finish(), HasSubstr("meeting_media_deletion_outbox_entry_skipped skipped_entries=1"));
    EXPECT_EQ(entry.identity->path, evidence_.normalised(mediaPath("media/new.wav")));
    EXPECT_TRUE(resolve(entry, "drain"));

    EXPECT_FALSE(store_.claimMeetingMediaDeletion("drain", fixedNow(), kLease));
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox WHERE state = 'pending'"), 1);
    EXPECT_THROW(store_.meetingMediaDeletionOutboxEntries(), LibraryError);
}

TEST_F(DeletionOutbox, EqualCreationTimesAreClaimedInIdentifierOrder) {
    enqueue({mediaPath("media/a.wav"), mediaPath("media/b.wav"), mediaPath("media/c.wav")});
    const std::string firstID = sqlText("SELECT min(entry_id) FROM meeting_media_deletion_outbox");
    EXPECT_EQ(claim("drain").entryID.lowercaseText(), firstID);
}

}  // namespace
}  // namespace tandrel
