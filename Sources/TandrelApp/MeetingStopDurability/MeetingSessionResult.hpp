#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/ActiveSpeakerUIEvent.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerNameSuggestion.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSpeakerOutcome.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The finished meeting the session hands to the recording coordinator; persist builds it once.
struct MeetingSessionResult {
    std::shared_ptr<const MeetingStopMediaPromotion> stopMediaPromotion;
    std::string title;
    std::string originalTitle;
    std::optional<CalendarOccurrenceKey> calendarEventID;
    Date startTime;
    Date endTime;
    double durationSeconds = 0;
    std::string rawTranscript;
    std::string formattedNotes;
    std::optional<std::filesystem::path> retainedRecordingURL;
    std::exception_ptr retainedRecordingError;
    std::optional<std::filesystem::path> systemRecordingURL;
    std::optional<std::filesystem::path> rawMicRecordingURL;
    MeetingTemplateSnapshot templateSnapshot;
    std::vector<MeetingSpeakerOutcome> speakers;
    bool speakerIdentityPersistenceAllowed = false;
    std::optional<std::vector<float>> ownerVoiceEmbedding;
    double ownerVoiceSpeechSeconds = 0;
    std::vector<ActiveSpeakerUIEvent> activeSpeakerEvents;
    std::string diarizationEngine;
    std::optional<std::string> diarizationFailureReason;
    std::vector<AutoSpeakerSampleClip> speakerSampleClips;
};

// What persist takes from the session itself rather than from the checkpoint.
struct MeetingSessionResultFacts {
    std::string originalTitle;
    std::optional<CalendarOccurrenceKey> calendarEventID;
    std::exception_ptr retainedRecordingError;
};

// Copies the speakers, naming each one whose cluster a suggestion covers; the first suggestion
// for a cluster wins.
std::vector<MeetingSpeakerOutcome> applySpeakerNameSuggestions(std::vector<MeetingSpeakerOutcome> speakers,
                                                               const std::vector<SpeakerNameSuggestion>& suggestions);

// Builds the result from a completed checkpoint; throws StopPipelineError(persist) when the
// media, reconcile, title or notes artifacts are missing.
MeetingSessionResult assembleMeetingSessionResult(const StopCheckpoint& checkpoint, const MeetingSessionResultFacts& facts,
                                                  std::vector<AutoSpeakerSampleClip> clips);

}  // namespace tandrel
