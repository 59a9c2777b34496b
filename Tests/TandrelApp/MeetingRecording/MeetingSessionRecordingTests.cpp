#include <gtest/gtest.h>

#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"

namespace tandrel::testing {
namespace {

// The coordinator's view of a real session over fake captures.
class MeetingSessionRecordingTest : public MeetingSessionTest {
protected:
    void SetUp() override {
        makeSession(false);
        recording_ = std::make_shared<MeetingSessionRecording>(session_, occurrence_);
    }

    const CalendarOccurrenceKey occurrence_{"event-3", dateFromSecondsSince1970(1'700'000'000)};
    std::shared_ptr<MeetingSessionRecording> recording_;
};

TEST_F(MeetingSessionRecordingTest, ARecordingIsOnlyWhatWasPublishedAndPauseFollowsTheSession) {
    blockingWait(recording_->start(), BackgroundPool::shared());
    EXPECT_EQ(recording_->startOwnership().state(), MeetingStartOwnershipState::captureCommitted);
    EXPECT_FALSE(recording_->isRecording());
    ASSERT_EQ(recording_->startOwnership().publish(), MeetingStartPublicationDisposition::published);
    EXPECT_TRUE(recording_->isRecording());
    recording_->pause();
    EXPECT_TRUE(recording_->isPaused());
    recording_->resume();
    EXPECT_FALSE(recording_->isPaused());
    EXPECT_NE(recording_->stopJobID(), recording_->stopSessionID());
    recording_->discardCaptureResources();
}

TEST_F(MeetingSessionRecordingTest, TheMediaPhaseRefusesWithoutTheDurableStopItNeeds) {
    try {
        blockingWait(recording_->runPromoteMedia({}), BackgroundPool::shared());
        ADD_FAILURE() << "promoted without an arming";
    } catch (const MeetingStopMediaDurabilityError& error) {
        EXPECT_EQ(error.errorCase(), MeetingStopMediaDurabilityError::invalidManifest().errorCase());
    }
}

TEST_F(MeetingSessionRecordingTest, PersistBuildsTheResultWithTheSessionsTitleAndEvent) {
    StopCheckpoint checkpoint;
    checkpoint.halt = StopCheckpoint::HaltArtifacts{};
    checkpoint.media = StopCheckpoint::MediaArtifacts{*checkpoint.halt, nullptr};
    checkpoint.transcribe = StopCheckpoint::TranscribeArtifacts{};
    checkpoint.reconcile = StopCheckpoint::ReconcileArtifacts{};
    checkpoint.reconcile->rawTranscript = "You: hello";
    checkpoint.title = StopCheckpoint::TitleArtifacts{"Quarterly plan", false};
    checkpoint.notes = StopCheckpoint::NotesArtifacts{};
    const MeetingSessionResult result = blockingWait(recording_->runPersist(checkpoint), BackgroundPool::shared());
    EXPECT_EQ(result.title, "Quarterly plan");
    EXPECT_EQ(result.originalTitle, "Standup");
    EXPECT_EQ(result.calendarEventID, occurrence_);
    EXPECT_EQ(result.rawTranscript, "You: hello");
}

}  // namespace
}  // namespace tandrel::testing
