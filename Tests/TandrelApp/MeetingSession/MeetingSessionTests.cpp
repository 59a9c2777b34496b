#include "TandrelApp/MeetingSession/MeetingSession.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"

namespace tandrel {
namespace {

using testing::MeetingSessionTest;
using testing::append;
using testing::isPause;
using testing::silence;
using testing::sound;
using testing::syllables;

TEST_F(MeetingSessionTest, VoiceActivityCutsChunksInThePausesAndPublishesThemInOrder) {
    makeSession(true);
    start();
    ASSERT_TRUE(session_->hasVoiceActivityControllers());
    std::vector<std::int16_t> audio;
    for (int period = 0; period < 4; ++period) {
        append(audio, syllables(4));
        append(audio, silence(4));
    }
    feed(audio, audio);
    session_->pause();

    for (const LiveTranscriptSource source : {LiveTranscriptSource::microphone, LiveTranscriptSource::system}) {
        const auto chunks = published_.waitFor(source, 4);
        ASSERT_GE(chunks.size(), 4u);
        double end = 0;
        for (const LiveTranscriptChunk& chunk : chunks) {
            ASSERT_EQ(chunk.segments.size(), 1u);
            // In order, one after the other, each cut in a pause.
            EXPECT_NEAR(chunk.segments.front().start, end, 1e-9);
            end = chunk.segments.back().end;
            EXPECT_TRUE(isPause(audio, end)) << "cut at " << end;
            EXPECT_EQ(chunk.speaker, source == LiveTranscriptSource::microphone ? "You" : "Others");
        }
    }
}

TEST_F(MeetingSessionTest, WithoutVoiceActivityChunksEndAtTheLongestChunk) {
    makeSession(false);
    start();
    EXPECT_FALSE(session_->hasVoiceActivityControllers());
    const auto audio = sound(25);
    feed(audio, {});
    const auto chunks = published_.waitFor(LiveTranscriptSource::microphone, 2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].segments, (std::vector<SpeechSegment>{{0, 10, "Speech."}}));
    EXPECT_EQ(chunks[1].segments, (std::vector<SpeechSegment>{{10, 20, "Speech."}}));
    EXPECT_EQ(transcriber_->chunkBytes, (std::vector<std::int64_t>{320044, 320044}));
    EXPECT_EQ(session_->micChunkHealthTracker().snapshot(), (MeetingTranscriptChunkHealthSnapshot{2, 0, 0}));
}

TEST_F(MeetingSessionTest, AFailedMicrophoneRotationKeepsLaterSegmentsAtTheirTrueTimes) {
    makeSession(false);
    start();
    // The rotation at 10 s cannot open its next file; the one a second later can. A marker at 15 s.
    feed(sound(9.98), {});
    artifacts_.refuseNewFiles = true;
    feed(sound(0.02), {});
    artifacts_.refuseNewFiles = false;
    std::vector<std::int16_t> rest = sound(5);
    append(rest, std::vector<std::int16_t>(8000, 30000));
    append(rest, sound(6));
    feed(rest, {});
    const auto chunks = published_.waitFor(LiveTranscriptSource::microphone, 2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].segments, (std::vector<SpeechSegment>{{0, 11, "Speech."}}));
    ASSERT_EQ(chunks[1].segments.size(), 1u);
    EXPECT_EQ(chunks[1].segments[0].text, "Marker.");
    EXPECT_NEAR(chunks[1].segments[0].start, 15.0, 0.001);
    EXPECT_NEAR(chunks[1].segments[0].end, 15.5, 0.001);
}

TEST_F(MeetingSessionTest, PauseClosesBothChunksAndResumeContinuesTheirClocks) {
    makeSession(true);
    start();
    feed(sound(2), sound(2));
    session_->pause();
    session_->pause();  // once only
    EXPECT_TRUE(session_->isPausedForDisplay());
    EXPECT_TRUE(mic_->paused);
    feed(sound(1), {});  // dropped while paused
    auto mic = published_.waitFor(LiveTranscriptSource::microphone, 1);
    auto system = published_.waitFor(LiveTranscriptSource::system, 1);
    ASSERT_EQ(mic.size(), 1u);
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(mic[0].segments, (std::vector<SpeechSegment>{{0, 2, "Speech."}}));
    EXPECT_EQ(system[0].segments, (std::vector<SpeechSegment>{{0, 2, "Speech."}}));

    session_->resume();
    EXPECT_FALSE(session_->isPausedForDisplay());
    feed(sound(1.5), sound(1.5));
    session_->pause();
    mic = published_.waitFor(LiveTranscriptSource::microphone, 2);
    system = published_.waitFor(LiveTranscriptSource::system, 2);
    ASSERT_EQ(mic.size(), 2u);
    ASSERT_EQ(system.size(), 2u);
    EXPECT_EQ(mic[1].segments, (std::vector<SpeechSegment>{{2, 3.5, "Speech."}}));
    EXPECT_EQ(system[1].segments, (std::vector<SpeechSegment>{{2, 3.5, "Speech."}}));
}

TEST_F(MeetingSessionTest, DiscardWhileChunksTranscribeLeavesNoFileAndPublishesNothing) {
    makeSession(true);
    start();
    transcriber_->held = true;
    feed(sound(2), sound(2));
    session_->pause();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (transcriber_->transcribedCount() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(transcriber_->transcribedCount(), 2u);
    EXPECT_FALSE(artifacts_.files().empty());

    const auto systemFile = artifacts_.manager().makeArtifactURL(TemporaryArtifactCategory::systemAudio, "wav");
    system_->fileOnStop = systemFile;
    session_->discardCaptureResources();
    EXPECT_TRUE(mic_->cancelled);
    while (!artifacts_.files().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(artifacts_.files().empty());
    transcriber_->held = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(published_.all().empty());
    EXPECT_TRUE(session_->micChunkCollector().isClosed());
}

TEST_F(MeetingSessionTest, AudioBeforeTheSystemCaptureCommitsIsIgnored) {
    system_->commitOnStart = false;
    makeSession(false, MeetingRecordingSavePolicy::never);
    start();
    feed(sound(1), sound(1));
    session_->pause();  // not recording: nothing happens
    EXPECT_FALSE(mic_->paused);
    EXPECT_TRUE(published_.all().empty());
    EXPECT_EQ(session_->currentMicChunkURL().has_value(), true);
    EXPECT_EQ(std::filesystem::file_size(*session_->currentMicChunkURL()), 44u);
}

TEST_F(MeetingSessionTest, AFailedStartTearsTheCaptureDownAndLeavesNoFile) {
    system_->failStart = true;
    makeSession(true);
    EXPECT_THROW(start(), Error);
    EXPECT_EQ(session_->startOwnership().state(), MeetingStartOwnershipState::discarded);
    EXPECT_TRUE(mic_->cancelled);
    EXPECT_FALSE(session_->hasVoiceActivityControllers());
    EXPECT_TRUE(artifacts_.files().empty());
    EXPECT_TRUE(session_->systemChunkCollector().isClosed());
}

TEST(MeetingSessionTitles, ProtectsOnlyNonBlankCalendarAndTypedTitles) {
    EXPECT_EQ(MeetingSession::protectedInitialTitleCandidate("  Budget  ", MeetingInitialTitleSource::calendar), "  Budget  ");
    EXPECT_EQ(MeetingSession::protectedInitialTitleCandidate("Budget", MeetingInitialTitleSource::userProvided), "Budget");
    EXPECT_EQ(MeetingSession::protectedInitialTitleCandidate("   ", MeetingInitialTitleSource::calendar), std::nullopt);
    EXPECT_EQ(MeetingSession::protectedInitialTitleCandidate("Budget", MeetingInitialTitleSource::fallback), std::nullopt);
}

TEST(MeetingSessionSettings, WindowTextRecognitionFollowsTheScreenContextSettingNotTheAudioRecorder) {
    AppConfig config;
    config.useCoreAudioTap = true;
    config.enableScreenContext = false;
    EXPECT_FALSE(MeetingSession::screenContextUsesOCR(config));
    config.useCoreAudioTap = false;
    config.enableScreenContext = true;
    EXPECT_TRUE(MeetingSession::screenContextUsesOCR(config));
}

}  // namespace
}  // namespace tandrel
