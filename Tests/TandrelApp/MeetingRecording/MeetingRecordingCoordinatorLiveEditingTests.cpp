// The live title and notes of a recording meeting: the throttled notes writes on a manual clock,
// the outage that keeps what was typed, the ends of a meeting that flush and release them, and
// the stage word a stop reports.
#include <gtest/gtest.h>

#include <chrono>

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMissingMeetingID = 424242;

class MeetingRecordingCoordinatorLiveEditingTests : public CoordinatorFixture {
protected:
    std::int64_t startRecording() {
        EXPECT_TRUE(coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
        const std::int64_t id = coordinator_->meetingStartMeetingID().value_or(0);
        main_.runUntilIdle();
        EXPECT_TRUE(coordinator_->isRecording());
        return id;
    }

    std::string storedNotes(std::int64_t id) {
        const auto meeting = store_.meeting(id);
        return meeting ? meeting->manualNotes : "<missing>";
    }

    std::string storedTitle(std::int64_t id) {
        const auto meeting = store_.meeting(id);
        return meeting ? meeting->title : "<missing>";
    }

    // Moves the clock and runs what its timers posted.
    void advance(std::chrono::milliseconds delay) {
        clock_.advance(delay);
        main_.runUntilIdle();
    }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, NotesAreWrittenAtOnceThenAtMostOnceEveryThreeQuartersOfASecond) {
    const std::int64_t id = startRecording();
    coordinator_->cacheMeetingManualNotes(id, "A");
    EXPECT_EQ(storedNotes(id), "A") << "the first change of a run is written at once";

    advance(100ms);
    coordinator_->cacheMeetingManualNotes(id, "Ag");
    advance(200ms);
    coordinator_->cacheMeetingManualNotes(id, "Age");
    advance(300ms);
    coordinator_->cacheMeetingManualNotes(id, "Agenda");
    EXPECT_EQ(storedNotes(id), "A");
    EXPECT_EQ(coordinator_->manualNotesForLiveMeeting(id), "Agenda") << "readers get the newest text before its write";
    EXPECT_EQ(clock_.pendingTimerCount(), 1u) << "one deferred write per meeting";

    advance(149ms);
    EXPECT_EQ(storedNotes(id), "A");
    advance(1ms);
    EXPECT_EQ(storedNotes(id), "Agenda") << "0.75 s after the first write, the text typed last";
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);

    advance(800ms);
    coordinator_->cacheMeetingManualNotes(id, "Agenda: budget");
    EXPECT_EQ(storedNotes(id), "Agenda: budget") << "a change after a quiet span is written at once";

    advance(100ms);
    coordinator_->cacheMeetingManualNotes(id, " \n\t");
    EXPECT_EQ(storedNotes(id), " \n\t") << "clearing the notes is written at once, inside the span too";
    EXPECT_TRUE(coordinator_->hasPersistedMeetingManualNotes(id, " \n\t"));
    EXPECT_FALSE(coordinator_->hasPersistedMeetingManualNotes(id, "Agenda"));
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AFlushWritesThePendingTextAndNoDeferredWriteRunsAfterAClear) {
    const std::int64_t id = startRecording();
    coordinator_->cacheMeetingManualNotes(id, "first");
    coordinator_->cacheMeetingManualNotes(id, "second");
    coordinator_->flushCachedMeetingManualNotes(id, false);
    EXPECT_EQ(storedNotes(id), "second");
    EXPECT_EQ(clock_.pendingTimerCount(), 0u) << "the flush cancels the deferred write";

    coordinator_->cacheMeetingManualNotes(id, "third");
    coordinator_->clearAllCachedMeetingManualNotes();
    advance(1s);
    EXPECT_EQ(storedNotes(id), "second");
    EXPECT_EQ(coordinator_->manualNotesForLiveMeeting(id), "second") << "without a cache the library answers";
    EXPECT_EQ(coordinator_->manualNotesForLiveMeeting(kMissingMeetingID), "");
    EXPECT_FALSE(coordinator_->liveMeetingTitle(kMissingMeetingID));
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, NotesTypedDuringAnOutageAreWrittenWhenTheLibraryReturns) {
    const std::int64_t id = startRecording();
    coordinator_->cacheMeetingManualNotes(id, "Before");
    coordinator_->cacheMeetingManualNotes(id, "Before the outage");
    environment_.transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    coordinator_->cancelDeferredDatabaseWritesForOutage();
    coordinator_->suspendForDatabaseOutage();
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    EXPECT_TRUE(coordinator_->isRecording()) << "a recording meeting goes on through the outage";

    coordinator_->cacheMeetingManualNotes(id, "Typed while the library was gone");
    advance(2s);
    EXPECT_EQ(storedNotes(id), "Before");
    EXPECT_EQ(coordinator_->cachedMeetingManualNotes(id), "Typed while the library was gone");

    environment_.databaseAvailable = true;
    coordinator_->flushCachedLiveEditsAfterDatabaseRecovery();
    EXPECT_EQ(storedNotes(id), "Typed while the library was gone");
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AFailedWriteKeepsTheNotesCachedAndTheStopWritesThem) {
    coordinator_->cacheMeetingManualNotes(kMissingMeetingID, "Lost row");
    EXPECT_EQ(coordinator_->cachedMeetingManualNotes(kMissingMeetingID), "Lost row") << "writes never remove the cache";
    EXPECT_FALSE(coordinator_->hasPersistedMeetingManualNotes(kMissingMeetingID, "Lost row"));

    const std::int64_t id = startRecording();
    coordinator_->cacheMeetingManualNotes(id, "Decisions");
    coordinator_->cacheMeetingManualNotes(id, "Decisions: ship");
    coordinator_->stopMeetingRecording("toggle");
    EXPECT_EQ(storedNotes(id), "Decisions: ship") << "the stop flushes before it lets go of the meeting";
    drain();
    EXPECT_EQ(persistence_->persisted.size(), 1u);
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, ALiveRenameWinsOverAPendingEditorEditAndARefusedOneCachesNothing) {
    const std::int64_t id = startRecording();
    environment_.databaseAvailable = false;
    EXPECT_FALSE(coordinator_->updateMeetingTitle(id, "Refused"));
    environment_.databaseAvailable = true;
    EXPECT_EQ(coordinator_->liveMeetingTitle(id), "Planning") << "a refused rename caches nothing";

    MeetingEditorPersistenceRegistry& registry = environment_.editorRegistry;
    const auto pending = registry.registerEdit(UUID::random(), id, MeetingEditorPersistenceField::title, "Editor title");
    EXPECT_TRUE(coordinator_->updateMeetingTitle(id, "Budget review"));
    EXPECT_EQ(storedTitle(id), "Budget review");
    EXPECT_FALSE(registry.pendingEdit(id, MeetingEditorPersistenceField::title)) << "the rename drops the older editor edit";
    EXPECT_FALSE(environment_.editorPersistence.flushMeetingEditorPersistence(pending));
    EXPECT_EQ(storedTitle(id), "Budget review");
    EXPECT_EQ(coordinator_->liveMeetingTitle(id), "Budget review");
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AFailedStartWritesTheNewestNotesFirstAndReleasesThemOnceStored) {
    environment_.modelError = std::make_exception_ptr(std::runtime_error("The model could not be loaded."));
    ASSERT_TRUE(coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
    const std::int64_t id = *coordinator_->meetingStartMeetingID();
    coordinator_->cacheMeetingManualNotes(id, "Prepared");
    coordinator_->cacheMeetingManualNotes(id, "Prepared notes");  // deferred: the clock never moves
    drain();
    EXPECT_EQ(statusOf(id), MeetingStatus::failed);
    EXPECT_EQ(storedNotes(id), "Prepared notes");
    EXPECT_FALSE(coordinator_->cachedMeetingManualNotes(id)) << "the library holds them, so the cache lets go";
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, TheStageWordFollowsTheNewestStopAndIgnoresAnOlderOne) {
    const std::int64_t first = startRecording();
    coordinator_->stopMeetingRecording("toggle");
    const auto firstSession = sessions_.back();
    EXPECT_EQ(environment_.stageWords, std::vector<std::string>{"Transcribing"});
    EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 1);

    firstSession->onProgress(MeetingProcessingStage::cleaningAudio);
    main_.runUntilIdle();
    firstSession->onProgress(MeetingProcessingStage::generatingTitle);
    main_.runUntilIdle();
    EXPECT_EQ(environment_.stageWords, (std::vector<std::string>{"Transcribing", "Cleaning", "Titling"}));

    const std::int64_t second = startRecording();
    ASSERT_NE(first, second);
    firstSession->onProgress(MeetingProcessingStage::summarizingNotes);
    main_.runUntilIdle();
    EXPECT_EQ(environment_.stageWords.size(), 3u) << "nothing shows over a meeting that records";

    coordinator_->stopMeetingRecording("toggle");
    const auto secondSession = sessions_.back();
    EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 2);
    environment_.stageWords.clear();
    firstSession->onProgress(MeetingProcessingStage::summarizingNotes);
    secondSession->onProgress(MeetingProcessingStage::generatingTitle);
    main_.runUntilIdle();
    EXPECT_EQ(environment_.stageWords, std::vector<std::string>{"Titling"}) << "only the later stop's report while both count";
    drain();
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, EveryStageHasItsWord) {
    for (const auto& [stage, word] : {std::pair{MeetingProcessingStage::transcribingAudio, "Transcribing"},
                                      std::pair{MeetingProcessingStage::cleaningAudio, "Cleaning"},
                                      std::pair{MeetingProcessingStage::generatingTitle, "Titling"},
                                      std::pair{MeetingProcessingStage::summarizingNotes, "Summarizing"}}) {
        EXPECT_EQ(MeetingRecordingCoordinator::meetingProcessingStageWord(stage), word);
    }
}

// --- Library outage ----------------------------------------------------------------------------

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AnOutageBeforeCaptureCancelsTheStartAndTheNextStartUpRecordsItAsFailed) {
    environment_.duringModelPreparation = [&](const auto&) {
        environment_.transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
        coordinator_->cancelDeferredDatabaseWritesForOutage();
        coordinator_->suspendForDatabaseOutage();
    };
    ASSERT_TRUE(coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
    const std::int64_t id = *coordinator_->meetingStartMeetingID();
    coordinator_->cacheMeetingManualNotes(id, "Typed while it prepared");
    drain();
    EXPECT_FALSE(coordinator_->isStartingMeetingRecording());
    EXPECT_TRUE(sessions_.empty()) << "no capture was started";
    EXPECT_EQ(coordinator_->deferredMeetingStartFailureIDs(), std::set<std::int64_t>{id});
    EXPECT_EQ(statusOf(id), MeetingStatus::recording);

    environment_.duringModelPreparation = nullptr;
    coordinator_->cacheMeetingManualNotes(id, "Typed during the outage");
    environment_.databaseAvailable = true;
    coordinator_->reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery();
    EXPECT_TRUE(coordinator_->deferredMeetingStartFailureIDs().empty());
    EXPECT_EQ(statusOf(id), MeetingStatus::failed);
    EXPECT_EQ(storedNotes(id), "Typed during the outage");
    EXPECT_FALSE(coordinator_->cachedMeetingManualNotes(id));
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AnOutageAfterCaptureCommittedStopsThePublishedMeetingAndKeepsItsAudio) {
    auto session = std::make_shared<ScriptedRecordingSession>();
    session->afterCommit = [&] {
        environment_.transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
        coordinator_->suspendForDatabaseOutage();
        environment_.databaseAvailable = true;  // back before the stop writes
    };
    nextSessions_.push_back(session);
    ASSERT_TRUE(coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
    drain();
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));
    EXPECT_EQ(persistence_->persisted.size(), 1u);
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, AFailingDeferredStartStaysDeferredWhileTheOnesBeforeItAreWritten) {
    const std::int64_t id = store_.createLiveMeeting("Standup", std::nullopt, currentSystemDate(), std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt);
    environment_.databaseAvailable = false;
    coordinator_->resolveLiveMeetingAfterStartFailure(id);
    coordinator_->resolveLiveMeetingAfterStartFailure(kMissingMeetingID);
    environment_.databaseAvailable = true;
    EXPECT_THROW(coordinator_->reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery(), std::exception);
    EXPECT_EQ(statusOf(id), MeetingStatus::failed) << "a deferred meeting without cached edits is only marked failed";
    EXPECT_EQ(coordinator_->deferredMeetingStartFailureIDs(), std::set<std::int64_t>{kMissingMeetingID});
}

TEST_F(MeetingRecordingCoordinatorLiveEditingTests, FinalisationWaitsWithTheReasonTheLibraryGave) {
    struct Case {
        const char* name;
        std::optional<DatabaseUnavailableReasonCode> reason;  // none: the library is being checked
        DatabaseUnavailableReasonCode thrown;
    };
    for (const Case& c : {Case{"checking", std::nullopt, DatabaseUnavailableReasonCode::writeFailed},
                          Case{"storage gone", DatabaseUnavailableReasonCode::storageUnavailable,
                               DatabaseUnavailableReasonCode::storageUnavailable}}) {
        SCOPED_TRACE(c.name);
        environment_.databaseAvailable = false;
        environment_.unavailableReason = c.reason;
        try {
            coordinator_->requireMeetingFinalizationDatabase();
            ADD_FAILURE() << "finalisation went ahead";
        } catch (const DatabaseUnavailableError& error) {
            EXPECT_EQ(error.reason(), c.thrown);
        }
    }
    environment_.databaseAvailable = true;
    EXPECT_NO_THROW(coordinator_->requireMeetingFinalizationDatabase());
}

}  // namespace
}  // namespace tandrel::testing
