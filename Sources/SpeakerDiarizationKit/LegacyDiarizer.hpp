#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizerModels.hpp"

namespace tandrel {

struct LegacyDiarizerConfig {
    // As the offline diarizer's: none takes the segmentation model's own window.
    std::optional<int> windowSamples;
    // A local speaker farther than this (cosine distance) from every speaker so far is a new one.
    double speakerThreshold = 0.7;
    double minEmbeddingSeconds = 0.25;

    static LegacyDiarizerConfig defaultConfig() { return {}; }
};

// The older streaming diarizer, the fallback of the offline one: it walks the recording in
// consecutive windows and names each window's local speakers at once, after the nearest speaker
// heard so far, without looking back; its turns may overlap. Same two model files as the offline
// diarizer, in a folder of their own. Not thread-safe: one call at a time.
class LegacyDiarizer {
public:
    static constexpr const char* folderName = "speaker-diarization-legacy";
    static std::filesystem::path defaultModelsFolder();

    explicit LegacyDiarizer(LegacyDiarizerConfig config = LegacyDiarizerConfig::defaultConfig());

    void initialize(std::shared_ptr<const OfflineDiarizerModels> models);
    // True once it has models.
    bool isAvailable() const noexcept { return models_ != nullptr; }

    // Diarizes mono samples at `sampleRate` (16000 only, else unsupportedAudio); every time is
    // offset by `startTime` seconds. Throws notInitialized, the models' errors and CancellationError.
    DiarizationResult completeDiarization(const std::vector<float>& samples, int sampleRate, double startTime,
                                          std::stop_token stop = {}) const;

private:
    LegacyDiarizerConfig config_;
    std::shared_ptr<const OfflineDiarizerModels> models_;
};

}  // namespace tandrel
