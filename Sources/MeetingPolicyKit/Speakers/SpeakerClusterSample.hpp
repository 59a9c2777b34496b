#pragma once

#include <string>
#include <vector>

namespace tandrel {

// One diarization cluster: its key, its voice embedding (may be empty) and its speech in seconds.
struct SpeakerClusterSample {
    std::string clusterKey;
    std::vector<float> embedding;
    double speechSeconds = 0;

    bool operator==(const SpeakerClusterSample&) const = default;
};

}  // namespace tandrel
