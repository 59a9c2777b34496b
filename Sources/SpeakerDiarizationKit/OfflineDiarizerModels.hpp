#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace tandrel {

namespace onnx {
class Runtime;
class Session;
}  // namespace onnx

// The two models of the offline diarizer, loaded once and shared by every diarizer built on them
// (a diarizer with other settings needs no second load). The folder holds:
//   segmentation.onnx  input [1, 1, window] float samples at 16 kHz; output [1, frames, 7]
//                      log-probabilities of the powerset classes of three local speakers with at
//                      most two at once: none, A, B, C, A+B, A+C, B+C
//   embedding.onnx     input [1, 1, n] float samples (other speakers' time set to zero); output
//                      [1, d], compared by cosine distance
// Thread-safe: runs of one model are serialised.
class OfflineDiarizerModels {
public:
    static constexpr const char* segmentationFileName = "segmentation.onnx";
    static constexpr const char* embeddingFileName = "embedding.onnx";
    static constexpr const char* folderName = "speaker-diarization";

    // The folder in the model cache that holds the two files.
    static std::filesystem::path defaultFolder();

    // Loads both models from `folder`. Throws SpeakerDiarizationError::modelsMissing naming the
    // missing files and the folder they belong in; ONNXRuntimeError for a runtime or model that
    // cannot be loaded. `runtimeLibrary` defaults to the ONNX Runtime installed with the program.
    static std::shared_ptr<OfflineDiarizerModels> load(const std::filesystem::path& folder,
                                                       const std::filesystem::path& runtimeLibrary);
    static std::shared_ptr<OfflineDiarizerModels> load(const std::filesystem::path& folder);

    // Deletes `folder` and everything in it (for a fresh download after a failed load); a folder
    // that does not exist is no failure. Throws SpeakerDiarizationError::removalFailed.
    static void removeFolder(const std::filesystem::path& folder);

    // The window length the segmentation model declares; none when it leaves it open.
    std::optional<int> segmentationWindowSamples() const noexcept { return windowSamples_; }

    // Log-probabilities [frames × classes] of one window of exactly the configured window length.
    struct Segmentation {
        int frames = 0;
        int classes = 0;
        std::vector<float> logProbabilities;
    };
    Segmentation segment(const std::vector<float>& window, std::stop_token stop) const;
    std::vector<float> embed(const std::vector<float>& samples, std::stop_token stop) const;

    OfflineDiarizerModels(std::unique_ptr<onnx::Session> segmentation, std::unique_ptr<onnx::Session> embedding);
    ~OfflineDiarizerModels();

private:
    mutable std::mutex segmentationMutex_;
    mutable std::mutex embeddingMutex_;
    std::unique_ptr<onnx::Session> segmentation_;
    std::unique_ptr<onnx::Session> embedding_;
    std::optional<int> windowSamples_;
};

}  // namespace tandrel
