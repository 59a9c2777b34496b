#pragma once

#include <array>
#include <optional>
#include <stop_token>
#include <vector>

#include "SpeakerDiarizationKit/OfflineDiarizerModels.hpp"

namespace tandrel {

// What the two models say about one window: which of the segmentation model's three local
// speakers talk in each frame, and an embedding of each one that talks at all, computed from its
// own time only (the others' frames set to zero; all its frames when it never talks alone).
// Shared by the offline and the streaming diarizer.
struct WindowSpeakers {
    static constexpr int localSpeakers = 3;

    struct Speaker {
        int local = 0;
        std::vector<bool> active;      // per frame
        std::vector<float> embedding;
        double ownSeconds = 0;         // frames in which it talks alone
        // Usable for clustering: a finite, non-zero embedding of at least the minimum own time.
        bool clean = false;
    };

    int frames = 0;
    double frameSamples = 0;
    std::vector<int> activeCount;  // per frame: local speakers talking
    std::vector<Speaker> speakers; // the local speakers that talk, in local order

    static WindowSpeakers analyse(const OfflineDiarizerModels& models, const std::vector<float>& window,
                                  double minEmbeddingSeconds, std::stop_token stop);
};

// The window length of `models` under a setting (none: the model's own, else ten seconds).
int diarizationWindowSamples(const OfflineDiarizerModels& models, std::optional<int> setting);

}  // namespace tandrel
