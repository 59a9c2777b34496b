#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"

#include <map>

#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaModels.hpp"

namespace tandrel {

namespace {

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

std::optional<std::string> nonBlank(const std::string& text) {
    if (isBlank(text)) return std::nullopt;
    return text;
}

const char* suggestionSourceToken(SpeakerSuggestionSource source) {
    switch (source) {
    case SpeakerSuggestionSource::calendar: return "calendar";
    case SpeakerSuggestionSource::llm: return "llm";
    case SpeakerSuggestionSource::ui: return "ui";
    }
    return "ui";
}

}  // namespace

std::optional<std::string> stopPipelinePhaseToken(StopPipelinePhase phase) {
    switch (phase) {
    case StopPipelinePhase::halt: return std::nullopt;
    case StopPipelinePhase::promoteMedia: return "promote_media";
    case StopPipelinePhase::transcribeRemaining: return "transcribe_remaining";
    case StopPipelinePhase::reconcile: return "reconcile";
    case StopPipelinePhase::title: return "title";
    case StopPipelinePhase::notes: return "notes";
    case StopPipelinePhase::persist: return "persist";
    }
    return std::nullopt;
}

StopPipelineError::StopPipelineError(StopPipelinePhase phase)
    : std::runtime_error("The meeting stop is missing the results of its " +
                         stopPipelinePhaseToken(phase).value_or("halt") + " step."),
      phase_(phase) {}

const StopCheckpoint::HaltArtifacts* StopCheckpoint::effectiveHalt() const {
    if (media) return &media->halt;
    if (halt) return &*halt;
    return nullptr;
}

MeetingStopRecoverySnapshot MeetingStopRecoverySnapshot::fromResult(const MeetingSessionResult& result) {
    return {result.endTime, nonBlank(result.rawTranscript), result.rawMicRecordingURL, result.systemRecordingURL,
            result.retainedRecordingURL};
}

MeetingStopRecoverySnapshot MeetingStopRecoverySnapshot::fromCheckpoint(const StopCheckpoint& checkpoint) {
    MeetingStopRecoverySnapshot snapshot;
    if (const auto* halt = checkpoint.effectiveHalt()) {
        snapshot.endTime = halt->endTime;
        snapshot.micAudioURL = halt->rawStreamingMicURL;
        snapshot.systemAudioURL = halt->systemAudioURL;
        snapshot.retainedAudioURL = halt->retainedRecordingURL;
    }
    if (checkpoint.reconcile) snapshot.rawTranscript = nonBlank(checkpoint.reconcile->rawTranscript);
    return snapshot;
}

std::vector<MeetingSpeakerOutcome> applySpeakerNameSuggestions(std::vector<MeetingSpeakerOutcome> speakers,
                                                               const std::vector<SpeakerNameSuggestion>& suggestions) {
    std::map<std::string, const SpeakerNameSuggestion*> byCluster;
    for (const auto& suggestion : suggestions) byCluster.try_emplace(suggestion.clusterKey, &suggestion);
    for (auto& speaker : speakers) {
        const auto found = byCluster.find(speaker.clusterKey);
        if (found == byCluster.end()) continue;
        speaker.suggestedName = found->second->name;
        speaker.suggestionSource = suggestionSourceToken(found->second->source);
    }
    return speakers;
}

MeetingSessionResult assembleMeetingSessionResult(const StopCheckpoint& checkpoint, const MeetingSessionResultFacts& facts,
                                                  std::vector<AutoSpeakerSampleClip> clips) {
    if (!checkpoint.media || !checkpoint.reconcile || !checkpoint.title || !checkpoint.notes) {
        throw StopPipelineError(StopPipelinePhase::persist);
    }
    const auto& halt = checkpoint.media->halt;
    const auto& reconcile = *checkpoint.reconcile;
    MeetingSessionResult result;
    result.stopMediaPromotion = checkpoint.media->promotion;
    result.title = checkpoint.title->generatedTitle;
    result.originalTitle = facts.originalTitle;
    result.calendarEventID = facts.calendarEventID;
    result.startTime = halt.meetingStart;
    result.endTime = halt.endTime;
    const double duration = secondsSince1970(halt.endTime) - secondsSince1970(halt.meetingStart);
    result.durationSeconds = duration > 0 ? duration : 0;
    result.rawTranscript = reconcile.rawTranscript;
    result.formattedNotes = checkpoint.notes->formattedNotes;
    result.templateSnapshot = checkpoint.notes->templateSnapshot;
    result.retainedRecordingURL = halt.retainedRecordingURL;
    result.retainedRecordingError = facts.retainedRecordingError;
    result.systemRecordingURL = halt.systemAudioURL;
    result.rawMicRecordingURL = halt.rawStreamingMicURL;
    result.speakers = applySpeakerNameSuggestions(reconcile.speakers, checkpoint.notes->speakerNameSuggestions);
    result.speakerIdentityPersistenceAllowed = reconcile.biometricPersistenceAllowed;
    // A voice sample is kept only where this meeting's identity data may be stored.
    if (reconcile.biometricPersistenceAllowed && checkpoint.transcribe) {
        result.ownerVoiceEmbedding = checkpoint.transcribe->ownerVoiceEmbedding;
        if (result.ownerVoiceEmbedding) result.ownerVoiceSpeechSeconds = checkpoint.transcribe->ownerVoiceSpeechSeconds;
    }
    result.diarizationEngine = reconcile.diarizationEngine;
    result.diarizationFailureReason = reconcile.diarizationFailureReason;
    result.speakerSampleClips = std::move(clips);
    return result;
}

}  // namespace tandrel
