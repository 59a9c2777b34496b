#pragma once

#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"

// Turns the transcription of one microphone chunk into a few readable turns on the meeting's time
// line: the backend's timing where it is usable and not fragmented into word-sized pieces, with
// close neighbours merged; otherwise the text's sentences spread over the chunk by their length.
// Pure; safe on any thread.
namespace tandrel::MicTurnNormalizer {

// `startTime` is the chunk's offset in the meeting, `endTime` that plus its duration (widened to
// at least 0.1 s). Empty for a text that is empty once trimmed.
std::vector<SpeechSegment> normalize(const SpeechTranscriptionResult& result, double startTime, double endTime);

}  // namespace tandrel::MicTurnNormalizer
