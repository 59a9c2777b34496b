#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"

namespace tandrel {
namespace {

Date at(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

StopCheckpoint::HaltArtifacts haltNamed(const std::string& stem, double end = 200) {
    StopCheckpoint::HaltArtifacts halt;
    halt.meetingStart = at(100);
    halt.endTime = at(end);
    halt.rawStreamingMicURL = "/tmp/" + stem + "-mic.wav";
    halt.systemAudioURL = "/tmp/" + stem + "-system.wav";
    halt.retainedRecordingURL = "/tmp/" + stem + "-retained.m4a";
    return halt;
}

MeetingSpeakerOutcome speaker(const std::string& key) {
    MeetingSpeakerOutcome outcome;
    outcome.clusterKey = key;
    outcome.displayLabel = "Speaker " + key;
    return outcome;
}

StopCheckpoint completeCheckpoint() {
    StopCheckpoint checkpoint;
    checkpoint.halt = haltNamed("own");
    checkpoint.media = StopCheckpoint::MediaArtifacts{haltNamed("promoted"), nullptr};
    checkpoint.transcribe = StopCheckpoint::TranscribeArtifacts{};
    checkpoint.transcribe->ownerVoiceEmbedding = std::vector<float>{0.6f, 0.8f};
    checkpoint.transcribe->ownerVoiceSpeechSeconds = 42;
    checkpoint.reconcile = StopCheckpoint::ReconcileArtifacts{};
    checkpoint.reconcile->rawTranscript = "[00:00:01] You: hello";
    checkpoint.reconcile->speakers = {speaker("A"), speaker("B")};
    checkpoint.reconcile->biometricPersistenceAllowed = true;
    checkpoint.reconcile->diarizationEngine = "offline-community1";
    checkpoint.title = StopCheckpoint::TitleArtifacts{"Planning", true};
    checkpoint.notes = StopCheckpoint::NotesArtifacts{};
    checkpoint.notes->formattedNotes = "## Notes";
    return checkpoint;
}

TEST(StopCheckpointTests, PhasesRunInValueOrderAndOnlyHaltHasNoToken) {
    EXPECT_LT(StopPipelinePhase::promoteMedia, StopPipelinePhase::transcribeRemaining);
    EXPECT_TRUE(std::is_sorted(allStopPipelinePhases.begin(), allStopPipelinePhases.end()));
    EXPECT_EQ(allStopPipelinePhases.front(), StopPipelinePhase::halt);
    EXPECT_EQ(allStopPipelinePhases.back(), StopPipelinePhase::persist);
    const std::vector<std::pair<StopPipelinePhase, std::optional<std::string>>> tokens{
        {StopPipelinePhase::halt, std::nullopt},
        {StopPipelinePhase::promoteMedia, "promote_media"},
        {StopPipelinePhase::transcribeRemaining, "transcribe_remaining"},
        {StopPipelinePhase::reconcile, "reconcile"},
        {StopPipelinePhase::title, "title"},
        {StopPipelinePhase::notes, "notes"},
        {StopPipelinePhase::persist, "persist"},
    };
    for (const auto& [phase, token] : tokens) EXPECT_EQ(stopPipelinePhaseToken(phase), token);
}

TEST(StopCheckpointTests, RecoverySnapshotOfACheckpointPrefersThePromotedHalt) {
    EXPECT_FALSE(MeetingStopRecoverySnapshot::fromCheckpoint({}).endTime);
    EXPECT_FALSE(MeetingStopRecoverySnapshot::fromCheckpoint({}).micAudioURL);
    EXPECT_FALSE(MeetingStopRecoverySnapshot::fromCheckpoint({}).rawTranscript);

    StopCheckpoint onlyHalt;
    onlyHalt.halt = haltNamed("own");
    EXPECT_EQ(MeetingStopRecoverySnapshot::fromCheckpoint(onlyHalt).systemAudioURL, "/tmp/own-system.wav");

    const auto snapshot = MeetingStopRecoverySnapshot::fromCheckpoint(completeCheckpoint());
    EXPECT_EQ(snapshot.micAudioURL, "/tmp/promoted-mic.wav");
    EXPECT_EQ(snapshot.systemAudioURL, "/tmp/promoted-system.wav");
    EXPECT_EQ(snapshot.retainedAudioURL, "/tmp/promoted-retained.m4a");
    EXPECT_EQ(snapshot.endTime, at(200));
    EXPECT_EQ(snapshot.rawTranscript, "[00:00:01] You: hello");
}

TEST(StopCheckpointTests, BlankTranscriptsAreAbsentInBothSnapshotsAndTextIsKeptUntrimmed) {
    for (const std::string& text : {std::string(""), std::string(" \n\t \r\n")}) {
        auto checkpoint = completeCheckpoint();
        checkpoint.reconcile->rawTranscript = text;
        EXPECT_FALSE(MeetingStopRecoverySnapshot::fromCheckpoint(checkpoint).rawTranscript);
        const auto result = assembleMeetingSessionResult(checkpoint, {}, {});
        EXPECT_FALSE(MeetingStopRecoverySnapshot::fromResult(result).rawTranscript);
    }
    auto checkpoint = completeCheckpoint();
    checkpoint.reconcile->rawTranscript = "\n hi \n";
    EXPECT_EQ(MeetingStopRecoverySnapshot::fromResult(assembleMeetingSessionResult(checkpoint, {}, {})).rawTranscript, "\n hi \n");
}

TEST(MeetingSessionResultTests, PersistNeedsMediaReconcileTitleAndNotes) {
    using Slot = void (*)(StopCheckpoint&);
    const std::vector<Slot> removals{
        [](StopCheckpoint& c) { c.media.reset(); }, [](StopCheckpoint& c) { c.reconcile.reset(); },
        [](StopCheckpoint& c) { c.title.reset(); }, [](StopCheckpoint& c) { c.notes.reset(); }};
    for (const auto remove : removals) {
        auto checkpoint = completeCheckpoint();
        remove(checkpoint);
        try {
            assembleMeetingSessionResult(checkpoint, {}, {});
            ADD_FAILURE() << "persist went on without its inputs";
        } catch (const StopPipelineError& error) {
            EXPECT_EQ(error.phase(), StopPipelinePhase::persist);
        }
    }
    auto withoutTranscribe = completeCheckpoint();
    withoutTranscribe.transcribe.reset();
    const auto result = assembleMeetingSessionResult(withoutTranscribe, {}, {});
    EXPECT_FALSE(result.ownerVoiceEmbedding);
    EXPECT_EQ(result.ownerVoiceSpeechSeconds, 0);
}

TEST(MeetingSessionResultTests, ResultTakesThePromotedMediaAndAClampedDuration) {
    auto checkpoint = completeCheckpoint();
    const auto result = assembleMeetingSessionResult(checkpoint, {"Weekly", std::nullopt, nullptr}, {{"A", "/tmp/a.wav", 8}});
    EXPECT_EQ(result.title, "Planning");
    EXPECT_EQ(result.originalTitle, "Weekly");
    EXPECT_EQ(result.durationSeconds, 100);
    EXPECT_EQ(result.rawMicRecordingURL, "/tmp/promoted-mic.wav");
    EXPECT_EQ(result.formattedNotes, "## Notes");
    EXPECT_EQ(result.ownerVoiceEmbedding, (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(result.ownerVoiceSpeechSeconds, 42);
    EXPECT_EQ(result.speakerSampleClips.size(), 1u);

    for (double end : {100.0, 50.0}) {
        checkpoint.media->halt.endTime = at(end);
        EXPECT_EQ(assembleMeetingSessionResult(checkpoint, {}, {}).durationSeconds, 0) << end;
    }
}

TEST(MeetingSessionResultTests, WithoutBiometricPermissionNoOwnerVoiceIsKept) {
    auto checkpoint = completeCheckpoint();
    checkpoint.reconcile->biometricPersistenceAllowed = false;
    const auto result = assembleMeetingSessionResult(checkpoint, {}, {});
    EXPECT_FALSE(result.speakerIdentityPersistenceAllowed);
    EXPECT_FALSE(result.ownerVoiceEmbedding);
    EXPECT_EQ(result.ownerVoiceSpeechSeconds, 0);
}

TEST(MeetingSessionResultTests, TheFirstSuggestionForAClusterNamesItAndOthersAreIgnored) {
    auto checkpoint = completeCheckpoint();
    checkpoint.reconcile->speakers[1].suggestedName = "Kept";
    checkpoint.reconcile->speakers[1].suggestionSource = "ui";
    checkpoint.notes->speakerNameSuggestions = {
        {"A", "Dana", SpeakerSuggestionSource::calendar, std::nullopt, std::nullopt},
        {"A", "Eli", SpeakerSuggestionSource::llm, 0.9, "I am Eli"},
        {"Z", "Nobody", SpeakerSuggestionSource::llm, 0.9, std::nullopt},
    };
    const auto speakers = assembleMeetingSessionResult(checkpoint, {}, {}).speakers;
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers[0].suggestedName, "Dana");
    EXPECT_EQ(speakers[0].suggestionSource, "calendar");
    EXPECT_EQ(speakers[1].suggestedName, "Kept");
    EXPECT_EQ(speakers[1].suggestionSource, "ui");
}

TEST(MeetingSessionResultTests, SpeakerOutcomesCompareEveryField) {
    auto a = speaker("A");
    auto b = a;
    EXPECT_EQ(a, b);
    b.suggestionSource = "llm";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tandrel
