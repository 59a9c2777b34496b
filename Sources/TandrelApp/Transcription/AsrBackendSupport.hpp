#pragma once

#include <exception>
#include <string>

#include "TandrelApp/Transcription/AsrBackend.hpp"

// Steps the on-device speech backends share; internal to the Transcription module.
namespace tandrel {

// Whether `error` is a cancellation: ours, or whisper.cpp's answer to a stop request.
bool isCancellation(const std::exception_ptr& error);

// Rethrows `failure` when there is one, a cancellation of either kind as CancellationError.
void rethrowFailure(const std::exception_ptr& failure);

// The result of a backend that answers with one block of text: trims it, logs "asr_completed"
// with `backend` as its token, and gives the text as its one segment (none when it is empty).
SpeechTranscriptionResult completedTranscription(StaticText backend, const std::string& rawText, double seconds);

}  // namespace tandrel
