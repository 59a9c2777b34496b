#pragma once

#include <map>
#include <string>
#include <vector>

namespace tandrel {

// One timed turn of one speaker, in seconds from the start of the processed audio.
struct TimedSpeakerSegment {
    std::string speakerId;  // "S1", "S2", ... numbered by first appearance
    float startTime = 0;
    float endTime = 0;
    bool operator==(const TimedSpeakerSegment&) const = default;
};

// The embedding of one local speaker of one segmentation window, with the global speaker its
// cluster became. Filled only when the diarizer's settings ask for chunk embeddings.
struct ChunkEmbedding {
    float windowStart = 0;  // seconds
    float windowEnd = 0;
    std::string speakerId;
    std::vector<float> embedding;
};

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;  // sorted by start
    // The mean embedding of each speaker's cluster, by speaker id.
    std::map<std::string, std::vector<float>> speakerEmbeddings;
    std::vector<ChunkEmbedding> chunkEmbeddings;
};

}  // namespace tandrel
