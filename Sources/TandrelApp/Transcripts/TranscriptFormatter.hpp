#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "TandrelCore/Foundation/Date.hpp"

// The speaker-labelled transcript stored with a meeting: one "[HH:mm:ss] Label: text" line per run
// of one speaker, microphone and system segments on one time line, words repeated across chunk
// seams kept once and word fragments cut by a chunk boundary glued. Pure; safe on any thread.
namespace tandrel::TranscriptFormatter {

using SpeakerLabelMap = std::map<std::string, std::string>;

// Microphone segments without diarization read "You", system ones "Others"; diarized segments take
// their label from the map ("Speaker 1", "Speaker 2", ... by first appearance when no map is
// given; a given map is used alone). Times are the meeting start plus each run's offset, as local
// wall-clock time by the zone's rules at that instant. Lines are joined by one line feed.
std::string merge(const std::vector<SpeechSegment>& micSegments, const std::vector<SpeechSegment>& systemSegments,
                  const std::optional<std::vector<TimedSpeakerSegment>>& diarizationSegments, Date meetingStart,
                  const std::optional<SpeakerLabelMap>& speakerLabels = std::nullopt,
                  const std::optional<std::vector<TimedSpeakerSegment>>& micDiarizationSegments = std::nullopt,
                  const std::optional<SpeakerLabelMap>& micSpeakerLabels = std::nullopt);

}  // namespace tandrel::TranscriptFormatter
