#include <gtest/gtest.h>

#include <cstring>

#include "MeetingRecording/CompletedMeetingPersistenceTestSupport.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopSavedRecordingSource.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreTestHooks.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;
using Role = MeetingStopMediaRole;

class StopJobResultPersistence : public CompletedMeetingPersistenceTest {
protected:
    MeetingStopJobState jobState(const PromotedStop& stop) {
        return library_.meetingStopJob(stop.promotion.arming.jobID)->state;
    }
    bool sourcesPresent(const PromotedStop& stop) { return fs::exists(stop.mic) && fs::exists(stop.system); }
};

TEST_F(StopJobResultPersistence, SavedCopyCompletesMeetingAndJobTogetherThenSourcesGo) {
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::save);
    const MeetingSessionResult result = resultFor(&stop);

    const std::optional<fs::path> saved = run(persistence_->prepareStopJobSavedRecording(result, true));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), support() / "meeting-recordings");
    // Without a merged recording the microphone is kept.
    EXPECT_EQ(readTextFile(*saved), wav(10));
    EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::processing);

    const CompletedMeetingPersistenceResult persisted =
        run(persistence_->persistCompletedMeetingResultAndDispatchHook(result, stop.meetingID, true, saved));
    EXPECT_EQ(persisted.meetingID, stop.meetingID);
    EXPECT_FALSE(persisted.recordingError);

    const MeetingRecord meeting = *library_.meeting(stop.meetingID);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.title, "Roadmap review");
    EXPECT_EQ(meeting.rawTranscript, result.rawTranscript);
    EXPECT_EQ(meeting.formattedNotes, result.formattedNotes);
    EXPECT_EQ(meeting.savedRecordingPath, saved->string());
    EXPECT_FALSE(meeting.micAudioPath);
    EXPECT_FALSE(meeting.systemAudioPath);
    EXPECT_EQ(meeting.selectedTemplateID, "general");
    EXPECT_EQ(jobState(stop), MeetingStopJobState::completed);

    ASSERT_EQ(recorded_.hooks.size(), 1u);
    EXPECT_EQ(recorded_.hooks[0].first, stop.meetingID);
    const auto notes = recorded_.eventsOf<LocalAPILifecycleEvent::NotesReady>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Roadmap review");
    EXPECT_EQ(recorded_.developmentSignals, 1);
    EXPECT_EQ(recorded_.forgottenTitles, std::vector<std::int64_t>{stop.meetingID});

    awaitCleanups();
    EXPECT_FALSE(fs::exists(stop.mic));
    EXPECT_FALSE(fs::exists(stop.system));
    EXPECT_TRUE(fs::exists(*saved));
}

TEST_F(StopJobResultPersistence, DiscardCompletesWithoutRecordingAndNoCopyIsMade) {
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::discard);
    const MeetingSessionResult result = resultFor(&stop);
    EXPECT_FALSE(run(persistence_->prepareStopJobSavedRecording(result, false)));
    EXPECT_FALSE(fs::exists(support() / "meeting-recordings"));

    run(persistence_->persistCompletedMeetingResultAndDispatchHook(result, stop.meetingID, false, std::nullopt));
    EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::completed);
    EXPECT_FALSE(library_.meeting(stop.meetingID)->savedRecordingPath);
    EXPECT_EQ(jobState(stop), MeetingStopJobState::completed);
}

TEST(SavedRecordingSource, PrefersMergedThenChannelsThenChunks) {
    const struct {
        std::vector<Role> roles;
        std::optional<Role> chosen;
    } cases[] = {
        {{Role::rawMic, Role::retainedAudio, Role::systemAudio}, Role::retainedAudio},
        {{Role::systemAudio, Role::rawMic}, Role::rawMic},
        {{Role::lastSystemChunk, Role::systemAudio}, Role::systemAudio},
        {{Role::lastSystemChunk, Role::lastMicChunk}, Role::lastMicChunk},
        {{Role::lastSystemChunk}, Role::lastSystemChunk},
        {{}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const Role* found = preferredSavedRecordingSource(testCase.roles, [](Role role) { return role; });
        EXPECT_EQ(found ? std::optional<Role>(*found) : std::nullopt, testCase.chosen);
    }
}

TEST_F(StopJobResultPersistence, InconsistentArgumentsTouchNothing) {
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::save);
    const MeetingSessionResult result = resultFor(&stop);
    const fs::path someCopy = support() / "meeting-recordings" / "copy.wav";
    const struct {
        const char* name;
        std::optional<std::int64_t> meetingID;
        std::optional<bool> decision;
        std::optional<fs::path> prepared;
    } cases[] = {
        {"no meeting", std::nullopt, true, someCopy},
        {"another meeting", stop.meetingID + 1, true, someCopy},
        {"no decision", stop.meetingID, std::nullopt, someCopy},
        {"save without a copy", stop.meetingID, true, std::nullopt},
        {"discard with a copy", stop.meetingID, false, someCopy},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        expectFailure([&] { persistence_->persistCompletedMeetingResult(result, testCase.meetingID, testCase.decision,
                                                                        testCase.prepared); },
                      MeetingStopMediaDurabilityError::invalidManifest());
        EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::processing);
        EXPECT_EQ(jobState(stop), MeetingStopJobState::ready);
    }
    EXPECT_TRUE(recorded_.events.empty());
}

TEST_F(StopJobResultPersistence, FailedCommitLeavesJobReadyWithItsMedia) {
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::discard);
    DictationStoreTestHooks hooks;
    hooks.transactionExec = [](sqlite3* db, const char* sql) {
        if (std::strcmp(sql, "COMMIT") == 0) {
            return SQLITE_IOERR;
        }
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    };
    DictationStoreTestHooks::attach(library_, &hooks);
    EXPECT_ANY_THROW(persistence_->persistCompletedMeetingResult(resultFor(&stop), stop.meetingID, false, std::nullopt));
    DictationStoreTestHooks::attach(library_, nullptr);

    awaitCleanups();
    EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::processing);
    EXPECT_EQ(jobState(stop), MeetingStopJobState::ready);
    EXPECT_TRUE(sourcesPresent(stop));
    for (const MeetingStopDurableFile& file : stop.promotion.files) {
        EXPECT_TRUE(fs::exists(file.seed.targetPath));
    }
    EXPECT_TRUE(recorded_.forgottenTitles.empty());
}

TEST_F(StopJobResultPersistence, MeetingNoLongerProcessingFailsInTheLibrary) {
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::discard);
    library_.updateMeetingStatus(stop.meetingID, MeetingStatus::failed);
    EXPECT_THROW(persistence_->persistCompletedMeetingResult(resultFor(&stop), stop.meetingID, false, std::nullopt),
                 DictationStoreError);
    awaitCleanups();
    EXPECT_EQ(jobState(stop), MeetingStopJobState::ready);
    EXPECT_TRUE(sourcesPresent(stop));
}

TEST_F(StopJobResultPersistence, UnsavedManualNotesStayCachedSavedOnesAreReleased) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "unsaved");
        const PromotedStop stop = promotedStop(MeetingStopSaveDecision::discard);
        library_.updateMeetingManualNotes(stop.meetingID, "agenda");
        recorded_.cachedNotes[stop.meetingID] = stored ? "agenda" : "agenda and more";
        persistence_->persistCompletedMeetingResult(resultFor(&stop), stop.meetingID, false, std::nullopt);
        EXPECT_EQ(recorded_.cachedNotes.contains(stop.meetingID), !stored);
    }
}

TEST_F(StopJobResultPersistence, RetainedRecordingFailureIsReportedOnlyWhenSaving) {
    for (const bool save : {true, false}) {
        const PromotedStop stop = promotedStop(save ? MeetingStopSaveDecision::save : MeetingStopSaveDecision::discard);
        MeetingSessionResult result = resultFor(&stop);
        result.retainedRecordingError = std::make_exception_ptr(Error("test", 1, "The disk is full."));
        std::optional<fs::path> saved;
        if (save) {
            saved = run(persistence_->prepareStopJobSavedRecording(result, true));
        }
        const CompletedMeetingPersistenceResult persisted =
            persistence_->persistCompletedMeetingResult(result, stop.meetingID, save, saved);
        EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::completed);
        ASSERT_EQ(persisted.recordingError.has_value(), save);
        if (save) {
            EXPECT_EQ(persisted.recordingError->description(),
                      "The meeting finished transcribing, but the recording could not be saved. The disk is full.");
        }
    }
}

TEST_F(StopJobResultPersistence, LiveTitleTypedDuringTheMeetingWins) {
    const std::int64_t id = liveProcessingMeeting("Weekly sync");
    MeetingSessionResult result = resultFor(nullptr);
    const struct {
        const char* live;
        const char* expected;
    } cases[] = {
        {"  Budget call \n", "Budget call"},
        {" Weekly sync ", "Roadmap review"},
        {"   ", "Roadmap review"},
    };
    for (const auto& testCase : cases) {
        recorded_.liveTitles[id] = testCase.live;
        EXPECT_EQ(persistence_->completedLiveMeetingTitle(result, id), testCase.expected) << testCase.live;
    }
    recorded_.liveTitles.clear();
    EXPECT_EQ(persistence_->completedLiveMeetingTitle(result, id + 100), "Roadmap review");
}

}  // namespace
}  // namespace tandrel::testing

namespace tandrel::testing {
namespace {

TEST_F(StopJobResultPersistence, FailedSpeakerWritesLeaveTheMeetingCompleted) {
    recorded_.config.speakerIdentificationEnabled = true;
    const PromotedStop stop = promotedStop(MeetingStopSaveDecision::discard);
    MeetingSessionResult result = resultFor(&stop);
    result.speakerIdentityPersistenceAllowed = true;
    // A profile deleted during the meeting: the library refuses the speaker row that names it.
    MeetingSpeakerOutcome speaker;
    speaker.clusterKey = "sys:0";
    speaker.displayLabel = "Ada";
    speaker.matchedProfileID = "deleted-profile";
    result.speakers = {speaker};

    const CompletedMeetingPersistenceResult persisted =
        run(persistence_->persistCompletedMeetingResultAndDispatchHook(result, stop.meetingID, false, std::nullopt));
    EXPECT_EQ(persisted.meetingID, stop.meetingID);
    EXPECT_EQ(library_.meeting(stop.meetingID)->status, MeetingStatus::completed);
    EXPECT_TRUE(library_.meetingSpeakers(stop.meetingID).empty());
    // A refused row is no outage.
    EXPECT_TRUE(recorded_.transitions.empty());
    EXPECT_EQ(recorded_.eventsOf<LocalAPILifecycleEvent::SpeakersIdentified>().size(), 1u);
    EXPECT_EQ(recorded_.hooks.size(), 1u);
}

}  // namespace
}  // namespace tandrel::testing
