#pragma once

#include <filesystem>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The diarizer's own failures. Model runtime errors (a file the runtime rejects, a failed run) come
// through as the bridge's ONNXRuntimeError, and audio files that cannot be read as WavReaderError.
class SpeakerDiarizationError : public Error {
public:
    static constexpr const char* kDomain = "SpeakerDiarization";
    enum class Code {
        modelsMissing = 1,     // a model file is not in the models folder
        notInitialized,        // process() before initialize()
        unsupportedModel,      // a model's output does not have the shape the diarizer reads
        unsupportedAudio,      // the audio is not at 16 kHz
        removalFailed,         // the models folder could not be deleted before a fresh download
    };

    SpeakerDiarizationError(Code code, std::string description);
    Code errorCode() const noexcept { return code_; }

private:
    Code code_;
};

}  // namespace tandrel
