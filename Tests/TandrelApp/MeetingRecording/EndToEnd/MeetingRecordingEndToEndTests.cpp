// A meeting recorded end to end on the private sound server: espeak-ng speaks into the test
// microphone and into the default output, the coordinator starts the real session with its real
// captures, whisper.cpp transcribes with a generated model, and the stop runs the whole pipeline
// into completed-meeting persistence over a real library.
#include <gtest/gtest.h>

#include "MeetingRecordingEndToEndSupport.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::stopManifestsUnder;
using testing::wavSeconds;

TEST(MeetingRecordingEndToEndTest, TenSecondsOfSpeechBecomeOneCompletedMeetingWithBothRecordingsAndATranscript) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
    }
    testing::TemporaryDirectory folder;
    testing::EndToEndMeetingRecorder recorder(folder.path());

    ASSERT_TRUE(recorder.recordAndStop(10s)) << "the meeting never started recording";
    ASSERT_TRUE(recorder.finishStop()) << "the stop never finished";

    const auto meetings = recorder.store.recentMeetings();
    ASSERT_EQ(meetings.size(), 1u);
    const MeetingRecord& meeting = meetings.front();
    EXPECT_EQ(meeting.id, *recorder.meetingID);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(recorder.statuses, (std::vector{MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::completed}));
    EXPECT_EQ(recorder.environment.completed, std::vector{*recorder.meetingID});

    // The stop job carried both recordings, each about as long as the meeting.
    const auto& handedOver = recorder.observed->handedOver;
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_TRUE(handedOver.front().fromStopJob);
    ASSERT_TRUE(handedOver.front().microphone);
    ASSERT_TRUE(handedOver.front().system);
    EXPECT_NE(*handedOver.front().microphone, *handedOver.front().system);
    for (const double seconds : recorder.observed->recordingSeconds) {
        EXPECT_GT(seconds, 7.0);
        EXPECT_LT(seconds, 20.0);
    }
    // The completed row keeps the saved recording; the stop job's copies are released with it.
    EXPECT_FALSE(meeting.micAudioPath);
    EXPECT_FALSE(meeting.systemAudioPath);
    ASSERT_TRUE(meeting.savedRecordingPath);
    ASSERT_TRUE(fs::is_regular_file(*meeting.savedRecordingPath));
    EXPECT_GT(wavSeconds(*meeting.savedRecordingPath), 7.0);
    EXPECT_LT(wavSeconds(*meeting.savedRecordingPath), 20.0);
    for (const auto& url : {handedOver.front().microphone, handedOver.front().system}) {
        EXPECT_FALSE(fs::exists(*url)) << *url;
    }
    EXPECT_GT(meeting.durationSeconds, 7.0);
    EXPECT_LT(meeting.durationSeconds, 30.0);
    // The generated model's words are gibberish, but they are its own.
    EXPECT_FALSE(meeting.rawTranscript.empty());
    EXPECT_GT(meeting.wordCount, 0);

    // Nothing is left for stop-job recovery: the job is completed, its manifests and media gone.
    EXPECT_FALSE(recorder.store.hasUnfinishedMeetingStopJobs());
    ASSERT_TRUE(recorder.recording);
    const auto job = recorder.store.meetingStopJob(recorder.recording->stopJobID());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, MeetingStopJobState::completed);
    EXPECT_EQ(stopManifestsUnder(recorder.durability.recoveryRoot()), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tandrel
