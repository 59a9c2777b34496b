#pragma once

#include <memory>
#include <string>

#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"
#include "TandrelApp/MeetingSession/MeetingChunkTranscriber.hpp"

namespace tandrel {

class TranscriptionCoordinator;
class VadManager;

// The meeting session's chunk transcription and voice-activity model, from the application's
// transcription coordinator, which must outlive it.
class CoordinatorChunkTranscriber final : public MeetingChunkTranscriber {
public:
    explicit CoordinatorChunkTranscriber(TranscriptionCoordinator& coordinator) : coordinator_(coordinator) {}

    Task<SpeechTranscriptionResult> transcribeMeetingChunk(std::filesystem::path url, BackendOption backend,
                                                           std::string cohereLanguage) override;
    Task<SpeechProbabilityModel> waitForSpeechModel(std::chrono::milliseconds timeout) override;

    // The setting trimmed and lower-cased as a language code; English when it names none.
    static CohereTranscribeLanguage chunkLanguage(const std::string& cohereLanguage);
    // Streams over the loaded Silero model, each with its own recurrent state; empty without a model.
    static SpeechProbabilityModel speechModel(std::shared_ptr<VadManager> manager);

private:
    TranscriptionCoordinator& coordinator_;
};

}  // namespace tandrel
