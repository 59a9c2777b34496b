#pragma once

#include <optional>

namespace tandrel {

// The settings of one offline diarizer. Defaults fit the real ten-second segmentation model;
// callers change only what they need (exclusive segments, a speaker limit, chunk embeddings).
struct OfflineDiarizerConfig {
    // Samples the segmentation model reads per window (its input [1, 1, windowSamples]); none:
    // the length the model declares, or ten seconds when it leaves the length open.
    std::optional<int> windowSamples;
    // Windows start this share of a window apart; each frame is seen by about 1 / stepRatio windows.
    double stepRatio = 0.1;
    // Agglomerative clustering stops merging at this cosine distance between cluster means.
    double clusteringThreshold = 0.7;
    // Clusters of fewer embeddings than this join the nearest larger cluster.
    int minClusterSize = 3;
    // At most this many speakers (the clustering merges on past the threshold); none: no limit.
    std::optional<int> maxSpeakers;
    // A local speaker needs this many seconds of speech of its own in a window for its embedding
    // to take part in clustering; shorter ones are assigned to the nearest cluster afterwards.
    double minEmbeddingSeconds = 0.25;
    // One speaker at a time: overlapped speech goes to the most active speaker.
    bool exclusiveSegments = false;
    // Keep every window's embeddings in the result.
    bool exposeChunkEmbeddings = false;

    static OfflineDiarizerConfig defaultConfig() { return {}; }
};

}  // namespace tandrel
