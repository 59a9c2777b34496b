#pragma once

#include <chrono>
#include <filesystem>

#include "Concurrency/Task.hpp"
#include <string>
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"

namespace tandrel {

// What a meeting session needs of the transcription coordinator: the chunk transcription and the
// voice-activity model its chunkers run on.
class MeetingChunkTranscriber {
public:
    virtual ~MeetingChunkTranscriber() = default;
    // `cohereLanguage` is the setting as stored: trimmed and lower-cased it names the language,
    // and an unknown or empty code means English.
    virtual Task<SpeechTranscriptionResult> transcribeMeetingChunk(std::filesystem::path url, BackendOption backend,
                                                                   std::string cohereLanguage) = 0;
    // The loaded voice-activity model, waiting at most `timeout` for it; empty when none came.
    virtual Task<SpeechProbabilityModel> waitForSpeechModel(std::chrono::milliseconds timeout) = 0;
};

}  // namespace tandrel
