// The live transcript of a recording meeting: each chunk is checkpointed in the library for a
// crash and shown as text lines labelled with the time of day they were spoken.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"

namespace tandrel::testing {
namespace {

// A moment at the given local time of day ("HH:MM:SS").
Date localTime(const char* timeOfDay) {
    std::tm local{};
    const std::string text = std::string("2026-05-12 ") + timeOfDay;
    EXPECT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr);
    local.tm_isdst = -1;
    return dateFromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

LiveTranscriptChunk chunk(LiveTranscriptSource source, std::string speaker, std::vector<SpeechSegment> segments) {
    return {std::move(segments), source, std::move(speaker)};
}

class MeetingRecordingCoordinatorLiveTranscriptTests : public CoordinatorFixture {
protected:
    MeetingRecordingCoordinatorLiveTranscriptTests() {
        EXPECT_TRUE(coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
        id_ = coordinator_->meetingStartMeetingID().value_or(0);
        main_.runUntilIdle();
        session_ = sessions_.back();
        owner_ = {id_, session_->stopSessionID()};
    }

    std::string checkpoints() { return store_.liveTranscriptCheckpointText(id_).value_or(""); }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
    std::int64_t id_ = 0;
    std::shared_ptr<ScriptedRecordingSession> session_;
    LiveTranscriptProjectionOwner owner_;
};

TEST_F(MeetingRecordingCoordinatorLiveTranscriptTests, ChunksAreCheckpointedAndShownWithTheTimeOfDayTheyWereSpoken) {
    EXPECT_EQ(environment_.liveTranscriptOwnerID, id_) << "the start hands the shown text to the new meeting";
    EXPECT_EQ(environment_.liveTranscript, "");

    coordinator_->persistLiveTranscriptCheckpoint(
        id_, owner_, localTime("14:02:00"),
        chunk(LiveTranscriptSource::microphone, "You", {{67.4, 69, "  Let's begin. "}, {70, 71, " \n"}, {73, 75, "Budget first"}}));
    coordinator_->persistLiveTranscriptCheckpoint(id_, owner_, localTime("09:04:30"),
                                                  chunk(LiveTranscriptSource::system, "Speaker 1", {{30, 32, "Agreed"}}));
    EXPECT_EQ(environment_.liveTranscript,
              "[14:03:07] You: Let's begin.\n[14:03:13] You: Budget first\n[09:05:00] Speaker 1: Agreed\n");
    EXPECT_EQ(checkpoints(), "[09:05:00] Speaker 1: Agreed\n[14:03:07] You: Let's begin.\n[14:03:13] You: Budget first")
        << "the library orders its rows by their offset into the meeting";
}

TEST_F(MeetingRecordingCoordinatorLiveTranscriptTests, ASessionReportsItsChunksThroughTheMainThread) {
    session_->chunkTranscribed(chunk(LiveTranscriptSource::microphone, "You", {{0, 1, "Hello"}}));
    EXPECT_EQ(checkpoints(), "");
    main_.runUntilIdle();
    EXPECT_NE(environment_.liveTranscript.find("] You: Hello\n"), std::string::npos);
    EXPECT_NE(checkpoints().find("] You: Hello"), std::string::npos);
}

TEST_F(MeetingRecordingCoordinatorLiveTranscriptTests, ChunksWithoutWordsOrOfAnotherOwnerStoreNothing) {
    struct Case {
        const char* name;
        std::function<void(RecordingEnvironment&)> arrange;
        LiveTranscriptProjectionOwner owner;
        LiveTranscriptChunk chunk;
    };
    const LiveTranscriptChunk words = chunk(LiveTranscriptSource::microphone, "You", {{0, 1, "Hello"}});
    for (const Case& c : {Case{"blank", {}, owner_, chunk(LiveTranscriptSource::microphone, "You", {{0, 1, " "}, {1, 2, ""}})},
                          Case{"older session", {}, {id_, UUID::random()}, words},
                          Case{"text shown for another meeting", [](RecordingEnvironment& e) { e.liveTranscriptOwnerID = 99; },
                               owner_, words},
                          Case{"library unavailable", [](RecordingEnvironment& e) { e.databaseAvailable = false; }, owner_, words}}) {
        SCOPED_TRACE(c.name);
        environment_.liveTranscriptOwnerID = id_;
        environment_.databaseAvailable = true;
        if (c.arrange) c.arrange(environment_);
        coordinator_->persistLiveTranscriptCheckpoint(id_, c.owner, currentSystemDate(), c.chunk);
        environment_.databaseAvailable = true;
        EXPECT_EQ(checkpoints(), "");
        EXPECT_EQ(environment_.liveTranscript, "");
    }
}

TEST_F(MeetingRecordingCoordinatorLiveTranscriptTests, AMicrophoneLineThatRepeatsTheSystemAudioIsHidden) {
    const Date start = localTime("10:00:00");
    coordinator_->persistLiveTranscriptCheckpoint(id_, owner_, start,
                                                  chunk(LiveTranscriptSource::microphone, "You",
                                                        {{0, 2, "we should ship on friday"}, {5, 6, "I disagree"}}));
    coordinator_->persistLiveTranscriptCheckpoint(id_, owner_, start,
                                                  chunk(LiveTranscriptSource::system, "Others", {{0.1, 2, "We should ship on Friday."}}));
    EXPECT_EQ(coordinator_->liveTranscriptProjection().suppressedMicIndices(), std::set<std::size_t>{0});
    EXPECT_EQ(environment_.liveTranscript, "[10:00:05] You: I disagree\n[10:00:00] Others: We should ship on Friday.\n");
    EXPECT_NE(checkpoints().find("You: we should ship on friday"), std::string::npos) << "the library keeps every line";
}

TEST_F(MeetingRecordingCoordinatorLiveTranscriptTests, TheStopStopsShowingLinesAndItsEndClearsTheText) {
    coordinator_->persistLiveTranscriptCheckpoint(id_, owner_, currentSystemDate(),
                                                  chunk(LiveTranscriptSource::microphone, "You", {{0, 1, "Before the stop"}}));
    const std::string shown = environment_.liveTranscript;
    coordinator_->stopMeetingRecording("toggle");
    coordinator_->persistLiveTranscriptCheckpoint(id_, owner_, currentSystemDate(),
                                                  chunk(LiveTranscriptSource::microphone, "You", {{2, 3, "After the stop"}}));
    EXPECT_EQ(environment_.liveTranscript, shown) << "a late chunk is checkpointed, not shown";
    EXPECT_NE(checkpoints().find("After the stop"), std::string::npos);

    drain();
    EXPECT_EQ(environment_.liveTranscript, "");
    EXPECT_FALSE(environment_.liveTranscriptOwnerID);
    EXPECT_FALSE(coordinator_->liveTranscriptProjection().owner());

    environment_.liveTranscript = "Left over";
    environment_.liveTranscriptOwnerID = id_;
    coordinator_->clearLiveTranscriptProjection(id_);
    EXPECT_EQ(environment_.liveTranscript, "") << "an ended projection still lets the meeting's text go";
}

}  // namespace
}  // namespace tandrel::testing
