#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

// The microphone's voices after a split.
struct MicSegmentation {
    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
};

// Whether the microphone channel splits into several speakers (none: it stays the owner), and
// where it only heard the system audio.
struct MicSegmentationDecision {
    std::optional<MicSegmentation> segmentation;
    std::vector<MeetingTimeRange> echoRanges;
    static MicSegmentationDecision none() { return {}; }
};

// The microphone segments that are neither echo (at least half inside the echo ranges) nor a
// repeat of an overlapping system segment (half the time, 0.8 of the words), in input order;
// logs what it drops.
std::vector<SpeechSegment> suppressEchoedMicSegments(const std::vector<SpeechSegment>& micSegments,
                                                     const std::vector<SpeechSegment>& systemSegments,
                                                     const std::vector<MeetingTimeRange>& echoRanges);

}  // namespace tandrel
