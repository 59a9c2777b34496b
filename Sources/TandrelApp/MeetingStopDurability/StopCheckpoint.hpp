#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MeetingPolicyKit/Speakers/SpeakerNameSuggestion.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingChunkTimingSnapshot.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSpeakerOutcome.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

struct MeetingStopMediaPromotion;

// The stop phases in the order they run. Ordered by value; a retried stop starts again at the
// phase that failed.
enum class StopPipelinePhase : int { halt = 0, promoteMedia, transcribeRemaining, reconcile, title, notes, persist };

inline constexpr std::array<StopPipelinePhase, 7> allStopPipelinePhases{
    StopPipelinePhase::halt,  StopPipelinePhase::promoteMedia, StopPipelinePhase::transcribeRemaining,
    StopPipelinePhase::reconcile, StopPipelinePhase::title, StopPipelinePhase::notes, StopPipelinePhase::persist};

// The phase's name in retry log lines; none for halt, which is never retried.
std::optional<std::string> stopPipelinePhaseToken(StopPipelinePhase phase);

// A half-open span of seconds on the meeting's time line.
struct MeetingTimeRange {
    double lower = 0;
    double upper = 0;
    bool contains(double t) const { return t >= lower && t < upper; }
    bool operator==(const MeetingTimeRange&) const = default;
};

// What each stop phase left behind, slot by slot, so that a retried stop resumes at the phase
// that failed without running the ones that succeeded again. In memory only.
struct StopCheckpoint {
    // What capture left behind when it halted: its times, the last chunk timings and the final
    // files (each only when the session had it).
    struct HaltArtifacts {
        Date meetingStart;
        Date endTime;
        std::optional<MeetingChunkTimingSnapshot> lastChunkTiming;
        std::optional<std::filesystem::path> lastRawMicURL;
        std::optional<MeetingChunkTimingSnapshot> lastSystemChunkTiming;
        std::optional<std::filesystem::path> lastSystemChunkURL;
        std::optional<std::filesystem::path> rawStreamingMicURL;
        std::optional<std::filesystem::path> retainedRecordingURL;
        std::optional<std::filesystem::path> systemAudioURL;
    };

    // The halt data as promotion returned it (its files are the stop job's copies) and the
    // promotion itself; with a promotion no phase deletes a chunk file.
    struct MediaArtifacts {
        HaltArtifacts halt;
        std::shared_ptr<const MeetingStopMediaPromotion> promotion;
    };

    struct TranscribeArtifacts {
        std::vector<SpeechSegment> finalMicSegments;
        std::vector<SpeechSegment> finalSystemSegments;
        std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments;
        std::optional<std::map<std::string, std::vector<float>>> diarizationSpeakerDatabase;
        std::string diarizationEngine = "unavailable";
        std::optional<std::string> diarizationFailureReason;
        std::optional<std::vector<float>> ownerVoiceEmbedding;
        double ownerVoiceSpeechSeconds = 0;
        std::optional<std::vector<TimedSpeakerSegment>> micDiarizationSegments;
        std::optional<std::map<std::string, std::vector<float>>> micDiarizationSpeakerDatabase;
        std::vector<MeetingTimeRange> micEchoRanges;
    };

    struct ReconcileArtifacts {
        std::string rawTranscript;
        std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments;
        int systemSegmentCount = 0;
        // System-audio speakers first, then microphone speakers.
        std::vector<MeetingSpeakerOutcome> speakers;
        bool biometricPersistenceAllowed = false;
        std::string diarizationEngine = "unavailable";
        std::optional<std::string> diarizationFailureReason;
    };

    struct TitleArtifacts {
        std::string generatedTitle;
        // Informational: the notes phase takes its own decision.
        bool allowsAutoNotes = false;
    };

    struct NotesArtifacts {
        std::string formattedNotes;
        MeetingTemplateSnapshot templateSnapshot;
        std::vector<SpeakerNameSuggestion> speakerNameSuggestions;
    };

    std::optional<HaltArtifacts> halt;
    std::optional<MediaArtifacts> media;
    std::optional<TranscribeArtifacts> transcribe;
    std::optional<ReconcileArtifacts> reconcile;
    std::optional<TitleArtifacts> title;
    std::optional<NotesArtifacts> notes;

    // The halt data later phases use: the promoted copy when there is one.
    const HaltArtifacts* effectiveHalt() const;
};

struct MeetingSessionResult;

// A phase found the artifacts it needs absent; `phase` is the one whose artifacts are missing
// (persist when persist lacks any of its inputs).
class StopPipelineError : public std::runtime_error {
public:
    explicit StopPipelineError(StopPipelinePhase phase);
    StopPipelinePhase phase() const { return phase_; }

private:
    StopPipelinePhase phase_;
};

// The short record of a stop that lets the coordinator preserve the meeting when it cannot
// complete it normally.
struct MeetingStopRecoverySnapshot {
    std::optional<Date> endTime;
    std::optional<std::string> rawTranscript;  // absent when blank
    std::optional<std::filesystem::path> micAudioURL;
    std::optional<std::filesystem::path> systemAudioURL;
    std::optional<std::filesystem::path> retainedAudioURL;

    static MeetingStopRecoverySnapshot fromResult(const MeetingSessionResult& result);
    static MeetingStopRecoverySnapshot fromCheckpoint(const StopCheckpoint& checkpoint);
};

}  // namespace tandrel
