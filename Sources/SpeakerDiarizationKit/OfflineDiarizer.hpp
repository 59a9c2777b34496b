#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizerConfig.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizerModels.hpp"

namespace tandrel {

// The offline speaker diarizer: the segmentation model over sliding windows finds up to three
// local speakers per window, the embedding model describes each of them, agglomerative
// clustering joins them into speakers across windows, and the windows' votes per frame give the
// speaker timeline. Sequence of use: construct with settings, initialize() with loaded models
// (shared; several diarizers with other settings may use the same models), then process() any
// number of recordings. Not thread-safe: one call at a time per diarizer; the models may be
// shared between diarizers on different threads.
class OfflineDiarizer {
public:
    static constexpr int sampleRate = 16000;

    explicit OfflineDiarizer(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig());

    void initialize(std::shared_ptr<const OfflineDiarizerModels> models);
    bool isInitialized() const noexcept { return models_ != nullptr; }
    const OfflineDiarizerConfig& config() const noexcept { return config_; }

    // Diarizes 16 kHz mono samples. Throws notInitialized, the models' errors, and
    // CancellationError when `stop` is set (checked between windows and inside model runs).
    DiarizationResult process(const std::vector<float>& samples, std::stop_token stop = {}) const;

    // Reads a 16-bit PCM WAV file (any channel count, mixed to mono) and diarizes it. Throws
    // unsupportedAudio naming the rate when the file is not at 16 kHz.
    DiarizationResult process(const std::filesystem::path& audioFile, std::stop_token stop = {}) const;

private:
    OfflineDiarizerConfig config_;
    std::shared_ptr<const OfflineDiarizerModels> models_;
};

// Reads a 16 kHz WAV file into mono float samples for the diarizers (throws as process(file)).
std::vector<float> readDiarizationSamples(const std::filesystem::path& audioFile);

}  // namespace tandrel
