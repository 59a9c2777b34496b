#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

enum class LiveTranscriptSource { microphone, system };

// One transcribed chunk published while the meeting records: microphone chunks carry the speaker
// "You", system chunks the provisional live label.
struct LiveTranscriptChunk {
    std::vector<SpeechSegment> segments;
    LiveTranscriptSource source = LiveTranscriptSource::microphone;
    std::string speaker;
    bool operator==(const LiveTranscriptChunk&) const = default;
};

// Where a stream's open chunk lies, in samples at 16 kHz from the start of that stream's clock.
struct MeetingChunkTimingTracker {
    std::optional<std::int64_t> currentChunkStartSampleIndex;
    std::int64_t currentChunkSampleCount = 0;
};

}  // namespace tandrel
