// Discarding the live meeting: the confirmation and its wait for a window, the safety rule, and
// what the library and the temporary media look like afterwards, on a real library and store.
#include <gtest/gtest.h>

#include <chrono>

#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel::testing {
namespace {

class MeetingRecordingDiscardTests : public CoordinatorFixture {
protected:
    std::int64_t startRecording(const std::string& notes = {}) {
        EXPECT_TRUE(coordinator_->startMeetingRecording({"Planning", MeetingInitialTitleSource::userProvided}, std::nullopt,
                                                        false, std::nullopt));
        drain();
        const std::int64_t id = coordinator_->activeMeetingID().value_or(0);
        if (!notes.empty()) store_.updateMeetingManualNotes(id, notes);
        return id;
    }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    // Confirms the one confirmation on screen with the notes box as given.
    void confirm(bool deleteNotes = false) {
        ASSERT_FALSE(environment_.shownAlerts.empty());
        environment_.answer(environment_.shownAlerts.size() - 1, {0U, deleteNotes});
        drain();
    }

    bool lastStopWasDiscarded() const {
        if (environment_.events.empty()) return false;
        const auto* stopped = std::get_if<LocalAPILifecycleEvent::RecordingStopped>(&environment_.events.back().value);
        return stopped && stopped->discarded;
    }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingRecordingDiscardTests, TheConfirmationOffersTheNotesChoiceOnlyForWrittenNotes) {
    struct Case {
        const char* name;
        std::string notes;
        std::vector<std::string> buttons;
        const char* informative;
        bool offersChoice;
    };
    for (const Case& c : {Case{"no notes", "", {"Discard", "Cancel"},
                               "This will stop the meeting recording and delete all captured audio. This cannot be undone.", false},
                          Case{"white space only", " \n\t ", {"Discard", "Cancel"},
                               "This will stop the meeting recording and delete all captured audio. This cannot be undone.", false},
                          Case{"written notes", "Agenda", {"Discard Recording", "Cancel"},
                               "This will stop the meeting. Choose whether to delete the written notes too.", true}}) {
        SCOPED_TRACE(c.name);
        coordinator_ = makeCoordinator();
        environment_.shownAlerts.clear();
        startRecording(c.notes);
        coordinator_->discardMeetingWithConfirmation();
        ASSERT_EQ(environment_.shownAlerts.size(), 1u);
        const auto& shown = environment_.shownAlerts[0];
        EXPECT_EQ(shown.alert.messageText, "Discard recording?");
        EXPECT_EQ(shown.alert.informativeText, c.informative);
        EXPECT_EQ(shown.alert.buttons, c.buttons);
        EXPECT_TRUE(shown.alert.firstButtonDestructive);
        EXPECT_EQ(shown.alert.offersManualNotesChoice, c.offersChoice);
        EXPECT_EQ(shown.anchor, MeetingRecordingAlertAnchor::visibleWindow);
        // Cancel leaves the recording as it was.
        environment_.answer(0, {1U, false});
        drain();
        EXPECT_TRUE(coordinator_->isRecording());
        coordinator_->stopMeetingRecording("toggle");
        drain();
    }
    EXPECT_EQ(meetingDiscardButtonTitle(true), "Discard");
    EXPECT_EQ(meetingDiscardButtonTitle(false), "Discard Recording");
}

TEST_F(MeetingRecordingDiscardTests, TheNotesChoiceDecidesBetweenANoteOnlyMeetingAndNoMeeting) {
    struct Case {
        const char* name;
        std::string notes;
        bool deleteNotes;
        std::optional<MeetingStatus> status;
    };
    for (const Case& c : {Case{"notes kept", "Agenda", false, MeetingStatus::noteOnly},
                          Case{"notes deleted too", "Agenda", true, std::nullopt},
                          Case{"nothing written", "  ", false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        coordinator_ = makeCoordinator();
        environment_.shownAlerts.clear();
        environment_.events.clear();
        const std::int64_t id = startRecording(c.notes);
        const auto session = sessions_.back();
        coordinator_->discardMeetingWithConfirmation();
        confirm(c.deleteNotes);

        EXPECT_TRUE(session->discarded);
        EXPECT_EQ(session->startOwnership().state(), MeetingStartOwnershipState::discarded);
        EXPECT_FALSE(coordinator_->isRecording());
        EXPECT_FALSE(coordinator_->activeMeetingID());
        EXPECT_EQ(statusOf(id), c.status);
        if (c.status) {
            EXPECT_EQ(store_.meeting(id)->manualNotes, c.notes);
        } else {
            EXPECT_EQ(environment_.leftMeetings.back(), id);
        }
        EXPECT_TRUE(lastStopWasDiscarded());
        // A discarded meeting never reaches the stop pipeline.
        EXPECT_TRUE(session->ran.empty());
        EXPECT_FALSE(store_.meetingStopJob(session->stopJobID()));
        EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 0);
    }
}

TEST_F(MeetingRecordingDiscardTests, DeletingTheDraftRemovesItsMediaThroughTheOutbox) {
    const std::int64_t id = startRecording();
    const auto media = writeSources(id).at(MeetingStopMediaRole::rawMic);
    run("UPDATE meetings SET mic_audio_path = '" + media.string() + "' WHERE id = " + std::to_string(id));

    EXPECT_TRUE(coordinator_->discardMeetingRecordingIfSafe(MeetingDiscardResolution::deleteDraft));
    drain();
    EXPECT_FALSE(statusOf(id));
    EXPECT_FALSE(std::filesystem::exists(media));
    EXPECT_TRUE(store_.pendingMeetingMediaDeletionPaths().empty());
}

TEST_F(MeetingRecordingDiscardTests, AFailedLibraryWriteLeavesTheRowAndTheNotesInPlace) {
    struct Case {
        const char* name;
        MeetingDiscardResolution resolution;
        const char* trigger;
        const char* logged;
    };
    for (const Case& c : {Case{"note-only status refused", MeetingDiscardResolution::keepManualNotes,
                               "CREATE TRIGGER refuse BEFORE UPDATE OF meeting_status ON meetings "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               "store_write_failed"},
                          Case{"deletion refused", MeetingDiscardResolution::deleteDraft,
                               "CREATE TRIGGER refuse BEFORE DELETE ON meetings BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               "failed_to_delete_discarded_meeting_draft"}}) {
        SCOPED_TRACE(c.name);
        coordinator_ = makeCoordinator();
        const std::int64_t id = startRecording("Agenda");
        run(c.trigger);
        StandardErrorCapture log;
        EXPECT_TRUE(coordinator_->discardMeetingRecordingIfSafe(c.resolution));
        drain();
        EXPECT_NE(log.finish().find(c.logged), std::string::npos);
        run("DROP TRIGGER refuse");
        EXPECT_EQ(statusOf(id), MeetingStatus::recording);
        EXPECT_EQ(store_.meeting(id)->manualNotes, "Agenda");
        EXPECT_FALSE(coordinator_->isRecording());
    }
}

TEST_F(MeetingRecordingDiscardTests, TheConfirmationWaitsForAWindowAndGivesUpAfterTwentyRetries) {
    startRecording();
    environment_.windowAvailable = false;
    coordinator_->discardMeetingWithConfirmation();
    // Each attempt asks, opens the meeting, and asks again.
    EXPECT_EQ(environment_.unshownAlertAttempts, 2);
    EXPECT_EQ(environment_.shownDocuments.size(), 1u);
    for (int retry = 0; retry < 3; ++retry) {
        clock_.advance(std::chrono::milliseconds(100));
        drain();
    }
    EXPECT_EQ(environment_.unshownAlertAttempts, 8);
    environment_.windowAvailable = true;
    clock_.advance(std::chrono::milliseconds(100));
    drain();
    ASSERT_EQ(environment_.shownAlerts.size(), 1u);
    confirm();
    EXPECT_FALSE(coordinator_->isRecording());

    // A window that never comes: twenty retries, then a beep, and the meeting records on.
    startRecording();
    environment_.windowAvailable = false;
    environment_.unshownAlertAttempts = 0;
    coordinator_->discardMeetingWithConfirmation();
    for (int retry = 0; retry < 25; ++retry) {
        clock_.advance(std::chrono::milliseconds(100));
        drain();
    }
    EXPECT_EQ(environment_.unshownAlertAttempts, 42);
    EXPECT_EQ(environment_.beeps, 1);
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    EXPECT_TRUE(coordinator_->isRecording());
}

TEST_F(MeetingRecordingDiscardTests, AConfirmationAfterAStopOfUnknownDurabilityDeletesNothing) {
    const std::int64_t id = startRecording();
    const auto session = sessions_.back();
    environment_.shownAlerts.clear();
    coordinator_->discardMeetingWithConfirmation();
    ASSERT_EQ(environment_.shownAlerts.size(), 1u);

    // While the dialog is up a stop fails to arm, and another process holds the recovery lease, so
    // an armed manifest may exist: the stop ends the meeting as failed, its audio kept.
    {
        const MeetingStopRecoveryLease held = MeetingStopRecoveryLease::acquire(support());
        session->sources[MeetingStopMediaRole::retainedAudio] = directory_ / "elsewhere.wav";
        coordinator_->stopMeetingRecording("toggle");
    }
    drain();
    EXPECT_FALSE(coordinator_->isRecording());
    environment_.alerts.clear();
    confirm();
    EXPECT_FALSE(session->discarded);
    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::failed);
    ASSERT_TRUE(meeting->micAudioPath);
    EXPECT_TRUE(std::filesystem::exists(*meeting->micAudioPath));
}

}  // namespace
}  // namespace tandrel::testing
