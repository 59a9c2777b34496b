#include "TandrelApp/Transcription/AsrBackendSupport.hpp"

#include <cstdint>

#include "Concurrency/CancellationError.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "WhisperBridge/WhisperBridge.hpp"

namespace tandrel {

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const whisper::WhisperBridgeError& failure) {
        return failure.errorCode() == whisper::WhisperBridgeError::Code::cancelled;
    } catch (...) {
        return false;
    }
}

void rethrowFailure(const std::exception_ptr& failure)
{
    if (!failure) {
        return;
    }
    if (isCancellation(failure)) {
        throw CancellationError();
    }
    std::rethrow_exception(failure);
}

SpeechTranscriptionResult completedTranscription(StaticText backend, const std::string& rawText, double seconds)
{
    const std::string text = trimmedTranscript(rawText);
    Log::app().publicNotice("asr_completed",
                            {LogPublicField::constant("backend", backend),
                             LogPublicField::count("characters", characterCount(text)),
                             LogPublicField::count("segments", text.empty() ? 0 : 1),
                             LogPublicField::milliseconds("inference_ms", static_cast<std::int64_t>(seconds * 1000)),
                             LogPublicField::flag("empty", text.empty())});
    SpeechTranscriptionResult result{text, {}};
    if (!text.empty()) {
        result.segments.push_back({0, 0, text});
    }
    return result;
}

}  // namespace tandrel
