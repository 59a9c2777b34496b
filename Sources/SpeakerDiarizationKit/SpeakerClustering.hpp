#pragma once

#include <optional>
#include <vector>

namespace tandrel {

// Agglomerative clustering of speaker embeddings by the cosine distance between cluster means.
// Pure; any thread.
struct SpeakerClustering {
    SpeakerClustering() = delete;

    struct Settings {
        double threshold = 0.7;             // stop merging at this distance
        std::optional<int> maxClusters;     // merge on past the threshold down to this many
        int minClusterSize = 1;             // smaller clusters join the nearest larger one
    };

    // The cluster of each embedding, numbered 0, 1, ... in the order of each cluster's first
    // embedding. A zero embedding is at distance 1 from everything.
    static std::vector<int> cluster(const std::vector<std::vector<float>>& embeddings, const Settings& settings);

    // 1 − cosine similarity; 1 when either vector is zero.
    static double cosineDistance(const std::vector<float>& a, const std::vector<float>& b);
};

}  // namespace tandrel
