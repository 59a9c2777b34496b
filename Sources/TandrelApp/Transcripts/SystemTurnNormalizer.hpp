#pragma once

#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"

// Turns the transcription of one piece of system audio into sentence segments on the meeting's
// time line: each sentence takes the span of the timed pieces that carry its characters, or,
// when the timing is missing or covers too little of the text, a share of the chunk by length.
// Pure; safe on any thread.
namespace tandrel::SystemTurnNormalizer {

// `startTime` is the audio's offset in the meeting, `endTime` that plus its duration (widened to
// at least 0.1 s). One segment per sentence, in order, none overlapping the one before.
std::vector<SpeechSegment> normalize(const SpeechTranscriptionResult& result, double startTime, double endTime);

}  // namespace tandrel::SystemTurnNormalizer
