#include "TandrelApp/Transcription/TranscriptionRuntimeError.hpp"

namespace tandrel {

TranscriptionRuntimeError::TranscriptionRuntimeError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)) {}

TranscriptionRuntimeError TranscriptionRuntimeError::unsupportedModel(const std::string& model, const std::string& backend)
{
    return {Case::unsupportedModel, "Unsupported model '" + model + "' for transcription backend '" + backend + "'"};
}

TranscriptionRuntimeError TranscriptionRuntimeError::unregisteredBackend(const std::string& backend)
{
    if (backend == "nemotron") {
        return {Case::nemotronUnavailable, "Nemotron requires macOS 15 or later."};
    }
    if (backend == "qwen") {
        return {Case::qwenUnavailable, "Qwen3 ASR requires macOS 15 or later."};
    }
    if (backend == "canary") {
        return {Case::canaryUnavailable, "Canary Qwen requires macOS 15 or later."};
    }
    if (backend == "cohere") {
        return {Case::cohereUnavailable, "Cohere Transcribe requires macOS 15 or later."};
    }
    if (backend == "sonvik") {
        return {Case::sonvikNotRegistered, "Sonvik backend is not registered"};
    }
    if (backend == "whisper") {
        return {Case::whisperNotRegistered, "WhisperRun backend is not registered"};
    }
    return {Case::unknownBackend, "Unknown transcription backend: " + backend};
}

}  // namespace tandrel
