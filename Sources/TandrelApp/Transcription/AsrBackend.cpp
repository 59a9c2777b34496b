#include "TandrelApp/Transcription/AsrBackend.hpp"

#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/TranscriptionRuntimeError.hpp"

namespace tandrel {

const char* rawValue(AsrLatencyClass value)
{
    switch (value) {
        case AsrLatencyClass::realtime: return "realtime";
        case AsrLatencyClass::fast: return "fast";
        case AsrLatencyClass::standard: return "standard";
        case AsrLatencyClass::slow: return "slow";
    }
    return "standard";
}

void AsrBackendModelValidation::requireSupported(const std::string& model, const std::string& backendID)
{
    for (const auto& option : BackendOption::all()) {
        if (option.backend == backendID && option.model == model) {
            return;
        }
    }
    throw TranscriptionRuntimeError::unsupportedModel(model, backendID);
}

StaticText AsrDiagnosticTokens::backend(const std::string& backendID)
{
    if (backendID == "sonvik") return "sonvik";
    if (backendID == "whisper") return "whisper_run";
    if (backendID == "nemotron") return "nemotron";
    if (backendID == "canary") return "canary_qwen";
    if (backendID == "cohere") return "cohere";
    if (backendID == "qwen") return "qwen3";
    return "unknown";
}

}  // namespace tandrel
