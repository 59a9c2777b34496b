#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSpeakerSampleClips.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::MeetingSessionTest;
using testing::sound;
using testing::TemporaryDirectory;

Task<std::optional<std::vector<KnownSpeakerProfile>>> profiles(std::vector<KnownSpeakerProfile> stored) { co_return stored; }

class MeetingSessionArmingTest : public MeetingSessionTest {};

TEST_F(MeetingSessionArmingTest, ArmingFreezesRotationUntilCancelledAndHandsOutTheFirstContext) {
    makeSession(false);
    start();
    feed(sound(3), sound(3));
    const auto micChunk = session_->currentMicChunkURL();
    const auto systemChunk = session_->currentSystemChunkURL();
    ASSERT_TRUE(micChunk && systemChunk);

    const auto first = session_->prepareForDurableStopArming(MeetingRecordingSavePolicy::always);
    EXPECT_TRUE(session_->isFrozenForStopArming());
    EXPECT_EQ(first.snapshot.meetingStart, session_->startTime());
    EXPECT_EQ(first.snapshot.sources.at(MeetingStopMediaRole::lastMicChunk), *micChunk);
    EXPECT_EQ(first.snapshot.sources.at(MeetingStopMediaRole::lastSystemChunk), *systemChunk);
    EXPECT_TRUE(first.snapshot.sources.contains(MeetingStopMediaRole::retainedAudio));
    // Neither fake recorder writes a whole-meeting file.
    EXPECT_FALSE(first.snapshot.sources.contains(MeetingStopMediaRole::rawMic));
    EXPECT_FALSE(first.snapshot.sources.contains(MeetingStopMediaRole::systemAudio));
    EXPECT_EQ(first.transcriptionContext, (MeetingStopTranscriptionContext{"whisper", "tiny", "en"}));

    // Longer than any chunk may grow without voice activity, yet the named chunk stays open.
    feed(sound(11), {});
    EXPECT_EQ(session_->currentMicChunkURL(), micChunk);
    const auto again = session_->prepareForDurableStopArming(MeetingRecordingSavePolicy::never);
    EXPECT_EQ(again.savePolicy, MeetingRecordingSavePolicy::always);
    EXPECT_EQ(again.snapshot.sources, first.snapshot.sources);

    session_->cancelDurableStopArming();
    EXPECT_FALSE(session_->isFrozenForStopArming());
    feed(sound(1), {});
    EXPECT_NE(session_->currentMicChunkURL(), micChunk);
    const auto rearmed = session_->prepareForDurableStopArming(MeetingRecordingSavePolicy::never);
    EXPECT_EQ(rearmed.savePolicy, MeetingRecordingSavePolicy::never);
    EXPECT_NE(rearmed.snapshot.sources.at(MeetingStopMediaRole::lastMicChunk), *micChunk);

    // The halt takes over the media and lifts the freeze.
    testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
    EXPECT_FALSE(session_->isFrozenForStopArming());
}

TEST_F(MeetingSessionArmingTest, ArmingWithoutARetainedRecordingAndTheFrozenLanguage) {
    for (const auto& [setting, code] : std::vector<std::pair<std::string, std::string>>{{"Japanese", "en"}, {" JA ", "ja"}, {"", "en"}}) {
        baseConfig_.cohereLanguage = setting;
        makeSession(false, MeetingRecordingSavePolicy::never);
        start();
        const auto context = session_->prepareForDurableStopArming(MeetingRecordingSavePolicy::never);
        EXPECT_EQ(context.transcriptionContext.language, code) << setting;
        EXPECT_FALSE(context.snapshot.sources.contains(MeetingStopMediaRole::retainedAudio));
        testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
    }
}

TEST_F(MeetingSessionArmingTest, TheOwnerReferenceNeedsSpeakerIdentification) {
    const std::vector<KnownSpeakerProfile> stored{{"g", "Guest", {0, 1}, false, "A"}, {"me", std::nullopt, {3, 4}, true, std::nullopt}};
    for (const bool enabled : {false, true}) {
        baseConfig_.speakerIdentificationEnabled = enabled;
        makeSession(false);
        session_->speakerProfilesProvider = [stored] { return profiles(stored); };
        const auto reference = testing::blockingWait(session_->enrolledOwnerReference(), BackgroundPool::shared());
        EXPECT_EQ(reference, enabled ? std::optional(std::vector<float>{0.6f, 0.8f}) : std::nullopt) << enabled;
    }
}

TEST(MeetingSessionTimelineDelta, ComparesTheSystemRecordingWithTheChunkTimeline) {
    TemporaryDirectory folder;
    const auto headerOnly = folder.path() / "header.wav";
    std::ofstream(headerOnly, std::ios::binary) << std::string(44, '\0');
    const auto tooShort = folder.path() / "short.wav";
    std::ofstream(tooShort, std::ios::binary) << std::string(10, '\0');
    const auto oneSecond = folder.path() / "second.wav";
    WavWriter::writeWAV(std::vector<float>(16000), oneSecond);
    struct Case {
        std::filesystem::path file;
        const char* line;
    };
    for (const auto& test : {Case{headerOnly, "wav_ms=0 chunk_ms=1500 delta_ms=-1500"}, Case{tooShort, "wav_ms=0 chunk_ms=1500"},
                             Case{oneSecond, "wav_ms=1000 chunk_ms=1500 delta_ms=-500"},
                             Case{folder.path() / "missing.wav", "wav_ms=0 chunk_ms=1500"}}) {
        testing::StandardErrorCapture log;
        MeetingSession::logSystemTimelineDelta(test.file, MeetingChunkTimingSnapshot{16000, 8000});
        const auto lines = log.finish();
        EXPECT_NE(lines.find("system_timeline_delta"), std::string::npos) << lines;
        EXPECT_NE(lines.find(test.line), std::string::npos) << lines;
    }
    testing::StandardErrorCapture log;
    MeetingSession::logSystemTimelineDelta(oneSecond, std::nullopt);
    EXPECT_EQ(log.finish().find("system_timeline_delta"), std::string::npos);
}

// The microphone diarizer's answer for a meeting: the owner for 20 s, a guest for 10 s.
Task<std::optional<DiarizationResult>> twoVoices() {
    DiarizationResult result;
    result.segments = {{"S1", 0, 20}, {"S2", 20, 30}};
    result.speakerEmbeddings = {{"S1", {1, 0, 0}}, {"S2", {0, 1, 0}}};
    co_return result;
}

class MeetingSessionMicrophoneSpeakersTest : public MeetingSessionTest {
protected:
    // Records the owner's last words, stops and reconciles, with `twoVoices` as the microphone's diarization.
    StopCheckpoint::ReconcileArtifacts stopWithTwoVoicesOnTheMicrophone(bool identification) {
        baseConfig_.speakerIdentificationEnabled = identification;
        WavWriter::writeWAV(std::vector<float>(1600), micRecording_);
        mic_->fileOnStop = micRecording_;
        makeSession(false);
        session_->micChannelDiarizer = [this](std::filesystem::path url, double maxSeconds) {
            seenMicDiarization_ = {url, maxSeconds};
            return twoVoices();
        };
        session_->speakerProfilesProvider = [this] {
            ++profileLoads_;
            return profiles({});
        };
        start();
        feed(sound(3), {});
        const auto halt = testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
        transcribe_ = testing::blockingWait(session_->runTranscribeRemaining({halt, nullptr}), BackgroundPool::shared());
        return testing::blockingWait(session_->runReconcile(halt, transcribe_), BackgroundPool::shared());
    }
    TemporaryDirectory folder_;
    std::filesystem::path micRecording_ = folder_.path() / "mic.wav";
    std::pair<std::filesystem::path, double> seenMicDiarization_;
    StopCheckpoint::TranscribeArtifacts transcribe_;
    int profileLoads_ = 0;
};

TEST_F(MeetingSessionMicrophoneSpeakersTest, WithoutIdentificationTheMicrophoneStillSplitsButKeepsNoOwnerVoice) {
    testing::StandardErrorCapture log;
    const auto reconcile = stopWithTwoVoicesOnTheMicrophone(false);
    const auto lines = log.finish();
    // No owner anchor without window embeddings: the clusters alone decide.
    EXPECT_NE(lines.find("mic_split_decision reason=split path=evidence guest_clusters=1 guest_speech_s=0"), std::string::npos);
    EXPECT_EQ(seenMicDiarization_, std::make_pair(micRecording_, 600.0));
    EXPECT_FALSE(transcribe_.ownerVoiceEmbedding);
    EXPECT_EQ(transcribe_.ownerVoiceSpeechSeconds, 0);
    ASSERT_TRUE(transcribe_.micDiarizationSegments);
    EXPECT_EQ(transcribe_.micDiarizationSegments->size(), 2u);
    // Numbered, not matched, and the meeting's voice data may not be kept.
    ASSERT_EQ(reconcile.speakers.size(), 2u);
    EXPECT_EQ(reconcile.speakers[0].clusterKey, "mic:S1");
    EXPECT_EQ(reconcile.speakers[0].displayLabel, "Speaker 1");
    EXPECT_EQ(reconcile.speakers[1].displayLabel, "Speaker 2");
    EXPECT_FALSE(reconcile.biometricPersistenceAllowed);
    EXPECT_EQ(profileLoads_, 0);
    EXPECT_TRUE(std::regex_search(reconcile.rawTranscript, std::regex(R"(\] Speaker 1: Speech\.)"))) << reconcile.rawTranscript;
}

TEST_F(MeetingSessionMicrophoneSpeakersTest, WithIdentificationTheMeetingsOwnVoiceNamesTheOwner) {
    const auto reconcile = stopWithTwoVoicesOnTheMicrophone(true);
    ASSERT_TRUE(transcribe_.ownerVoiceEmbedding);
    EXPECT_EQ(*transcribe_.ownerVoiceEmbedding, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(transcribe_.ownerVoiceSpeechSeconds, 20);
    ASSERT_EQ(reconcile.speakers.size(), 2u);
    EXPECT_EQ(reconcile.speakers[0].displayLabel, "You");
    EXPECT_TRUE(reconcile.speakers[0].isOwnerBleed);
    EXPECT_EQ(reconcile.speakers[1].displayLabel, "Speaker 1");
    EXPECT_TRUE(reconcile.speakers[1].isNewProfileCandidate);
    EXPECT_TRUE(reconcile.biometricPersistenceAllowed);
    // Every phase shares one load of the profiles.
    EXPECT_EQ(profileLoads_, 1);
    EXPECT_TRUE(std::regex_search(reconcile.rawTranscript, std::regex(R"(\] You: Speech\.)"))) << reconcile.rawTranscript;
}

Task<std::optional<DiarizationResult>> twoVoicesWithWindows() {
    auto result = co_await twoVoices();
    result->chunkEmbeddings = {{0, 10, "S1", {1, 0, 0}}, {10, 20, "S1", {1, 0, 0}}, {20, 30, "S2", {0, 1, 0}}, {30, 32, "S1", {0, 0, 1}}};
    co_return result;
}
Task<MeetingSystemDiarization> farEndOnly() {
    MeetingSystemDiarization outcome;
    outcome.engine = "offline-community1";
    outcome.segments = std::vector<TimedSpeakerSegment>{{"S9", 0, 40}};
    outcome.speakerDatabase = std::map<std::string, std::vector<float>>{{"S9", {0, 0, 1}}};
    co_return outcome;
}

TEST_F(MeetingSessionMicrophoneSpeakersTest, AnOwnerAnchorSplitsTheMicrophoneByItsWindowsAndFindsTheEcho) {
    // The enrolled owner has no voice yet: the meeting's own owner sample anchors the split.
    baseConfig_.speakerIdentificationEnabled = true;
    WavWriter::writeWAV(std::vector<float>(1600), micRecording_);
    mic_->fileOnStop = micRecording_;
    system_->fileOnStop = folder_.path() / "system.wav";
    makeSession(false);
    session_->speakerProfilesProvider = [] { return profiles({{"me", std::nullopt, {}, true, std::nullopt}}); };
    session_->micChannelDiarizer = [](std::filesystem::path, double) { return twoVoicesWithWindows(); };
    session_->systemAudioDiarizer = [](std::filesystem::path, std::optional<int>) { return farEndOnly(); };
    start();
    const auto halt = testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
    testing::StandardErrorCapture log;
    const auto transcribe = testing::blockingWait(session_->runTranscribeRemaining({halt, nullptr}), BackgroundPool::shared());
    const auto lines = log.finish();
    EXPECT_NE(lines.find("mic_guest_windows owner=2 guest=1 echo=1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("mic_split_decision reason=split path=anchored guest_clusters=1 guest_speech_s=10"), std::string::npos) << lines;
    EXPECT_EQ(transcribe.micDiarizationSegments, (std::vector<TimedSpeakerSegment>{{"owner", 0, 20}, {"guest1", 20, 30}}));
    ASSERT_TRUE(transcribe.micDiarizationSpeakerDatabase);
    EXPECT_TRUE(transcribe.micDiarizationSpeakerDatabase->contains("guest1"));
    EXPECT_EQ(transcribe.micEchoRanges, (std::vector<MeetingTimeRange>{{30, 32}}));
    EXPECT_EQ(transcribe.ownerVoiceEmbedding, (std::vector<float>{1, 0, 0}));
}

TEST_F(MeetingSessionMicrophoneSpeakersTest, ReconcileDropsMicrophoneEchoAndLabelsTheSystemSpeakers) {
    baseConfig_.speakerIdentificationEnabled = true;
    makeSession(false);
    session_->speakerProfilesProvider = [] { return profiles({{"ana", "Ana", {1, 0}, false, "A"}}); };
    start();
    const auto halt = testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
    StopCheckpoint::TranscribeArtifacts transcribe;
    transcribe.finalMicSegments = {{0, 3, "Good morning all."}, {10, 13, "The loudspeaker again."}};
    transcribe.finalSystemSegments = {{4, 8, "Morning from the far end."}, {20, 24, "And one more thing here."}};
    // Ana speaks long enough (8 s) for a match.
    transcribe.diarizationSegments = std::vector<TimedSpeakerSegment>{{"S1", 4, 14}, {"S2", 20, 30}};
    transcribe.diarizationSpeakerDatabase = std::map<std::string, std::vector<float>>{{"S1", {1, 0}}, {"S2", {0, 1}}};
    transcribe.micEchoRanges = {{9.5, 14}};
    testing::StandardErrorCapture log;
    const auto reconcile = testing::blockingWait(session_->runReconcile(halt, transcribe), BackgroundPool::shared());
    const auto lines = log.finish();
    EXPECT_EQ(reconcile.rawTranscript.find("loudspeaker"), std::string::npos) << reconcile.rawTranscript;
    EXPECT_NE(lines.find("mic_echo_segments_suppressed count=1 seconds=3"), std::string::npos) << lines;
    EXPECT_NE(lines.find("speaker_identification_summary clusters=2 named=1 owner_bleed=0"), std::string::npos) << lines;
    EXPECT_TRUE(std::regex_search(reconcile.rawTranscript, std::regex(R"(\] You: Good morning all\.\n.*\] Ana: Morning from the far end\.\n.*\] Speaker 1: And one more)")))
        << reconcile.rawTranscript;
    ASSERT_EQ(reconcile.speakers.size(), 2u);
    EXPECT_EQ(reconcile.speakers[0].matchedProfileID, "ana");
    EXPECT_TRUE(reconcile.biometricPersistenceAllowed);
}

TEST(MeetingMicEchoSuppression, EchoAndRepeatsOfTheSystemAudioAreDroppedAndCountedOnce) {
    const std::vector<SpeechSegment> system{{10, 14, "the budget is final now"}, {20, 24, "see you all next week"}};
    const std::vector<SpeechSegment> mic{{0, 3, "hello everyone"},
                                         {10, 14, "the budget is final now"},   // echo and a repeat: counted as echo
                                         {20, 24, "see you all next week"},     // a repeat only
                                         {30, 32, "one more question"}};
    testing::StandardErrorCapture log;
    const auto kept = suppressEchoedMicSegments(mic, system, {{9, 15}});
    const auto lines = log.finish();
    EXPECT_EQ(kept, (std::vector<SpeechSegment>{mic[0], mic[3]}));
    EXPECT_NE(lines.find("mic_echo_segments_suppressed count=1 seconds=4"), std::string::npos) << lines;
    EXPECT_NE(lines.find("cross_channel_dupes_dropped count=1"), std::string::npos) << lines;

    testing::StandardErrorCapture quiet;
    EXPECT_EQ(suppressEchoedMicSegments({mic[0], mic[3]}, system, {}), (std::vector<SpeechSegment>{mic[0], mic[3]}));
    EXPECT_EQ(quiet.finish(), "");
}

// A 16-bit mono WAV file at any sample rate.
void writeWAV(const std::filesystem::path& file, std::uint32_t rate, std::size_t samples) {
    std::string bytes(44 + samples * 2, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    const auto put16 = [&](std::size_t at, std::uint16_t value) { std::memcpy(bytes.data() + at, &value, 2); };
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(4, static_cast<std::uint32_t>(36 + samples * 2));
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, static_cast<std::uint32_t>(samples * 2));
    for (std::size_t index = 0; index < samples; ++index) put16(44 + index * 2, static_cast<std::uint16_t>(1000 + index % 7));
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(MeetingSpeakerSampleClips, ClipsAreCutOnlyWithConsentFromA16kHzRecording) {
    TemporaryDirectory folder;
    const auto at16k = folder.path() / "system16.wav";
    const auto at48k = folder.path() / "system48.wav";
    writeWAV(at16k, 16000, 16000 * 12);
    writeWAV(at48k, 48000, 48000 * 12);

    StopCheckpoint::ReconcileArtifacts reconcile;
    reconcile.diarizationSegments = std::vector<TimedSpeakerSegment>{{"S1", -1, 6}, {"S2", 6, 10.9f}, {"S3", 11, 16}, {"S4", 0, 5}};
    const auto speaker = [](std::string key, std::optional<std::string> profile, double seconds, bool bleed, bool candidate) {
        MeetingSpeakerOutcome outcome;
        outcome.clusterKey = std::move(key);
        outcome.matchedProfileID = std::move(profile);
        outcome.speechSeconds = seconds;
        outcome.isOwnerBleed = bleed;
        outcome.isNewProfileCandidate = candidate;
        return outcome;
    };
    reconcile.speakers = {
        speaker("S1", "ana", 7, false, false),
        speaker("S2", std::nullopt, 4.9, false, true),  // too little speech
        speaker("S3", std::nullopt, 5, false, true),    // runs past the end of the recording
        speaker("S4", "me", 5, true, false),            // the owner's bleed
        speaker("mic:S1", "bo", 30, false, false),      // microphone speakers get no clips
    };
    struct Case {
        const char* name;
        bool consent;
        std::filesystem::path recording;
        std::size_t clips;
    };
    for (const auto& test : {Case{"consent, 16 kHz", true, at16k, 2}, Case{"no consent", false, at16k, 0},
                             Case{"48 kHz", true, at48k, 0}, Case{"no recording", true, folder.path() / "none.wav", 0}}) {
        reconcile.biometricPersistenceAllowed = test.consent;
        testing::StandardErrorCapture log;
        const auto clips = captureAutoSpeakerSampleClips(reconcile, test.recording);
        const auto lines = log.finish();
        ASSERT_EQ(clips.size(), test.clips) << test.name;
        EXPECT_EQ(lines.find("speaker_sample_auto_cut") != std::string::npos, test.clips > 0) << test.name;
        if (test.clips == 0) continue;
        // A run from before 0 s is cut from the first sample; one past the recording at its end.
        EXPECT_EQ(clips[0], (AutoSpeakerSampleClip{"S1", clips[0].tempAudioPath, 4, 7, -1, 3}));
        EXPECT_EQ(WavReader::readFloatMonoWAV(clips[0].tempAudioPath).samples.size(), 16000u * 3);
        EXPECT_EQ(clips[1].clusterKey, "S3");
        EXPECT_EQ(WavReader::readFloatMonoWAV(clips[1].tempAudioPath).samples.size(), 16000u * 1);
        EXPECT_EQ(std::filesystem::path(clips[1].tempAudioPath).parent_path().filename(), "tandrel-speaker-sample");
        for (const auto& clip : clips) std::filesystem::remove(clip.tempAudioPath);
    }

    // An unreadable recording: no clips and one error line.
    const auto broken = folder.path() / "broken.wav";
    std::ofstream(broken, std::ios::binary) << "not a wav file at all";
    reconcile.biometricPersistenceAllowed = true;
    testing::StandardErrorCapture log;
    EXPECT_TRUE(captureAutoSpeakerSampleClips(reconcile, broken).empty());
    EXPECT_NE(log.finish().find("speaker_sample_auto_load_failed_non_fatal"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
