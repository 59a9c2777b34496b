#include "SpeakerDiarizationKit/OfflineDiarizerModels.hpp"

#include <system_error>

#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

onnx::Tensor waveform(const std::string& name, const std::vector<float>& samples) {
    return {name, {1, 1, static_cast<std::int64_t>(samples.size())}, samples};
}

}  // namespace

fs::path OfflineDiarizerModels::defaultFolder() { return AppPaths::modelCacheDirectoryURL() / folderName; }

std::shared_ptr<OfflineDiarizerModels> OfflineDiarizerModels::load(const fs::path& folder) {
    return load(folder, onnx::Runtime::installedLibraryPath());
}

std::shared_ptr<OfflineDiarizerModels> OfflineDiarizerModels::load(const fs::path& folder, const fs::path& runtimeLibrary) {
    std::string missing;
    for (const char* name : {segmentationFileName, embeddingFileName}) {
        std::error_code error;
        if (!fs::is_regular_file(folder / name, error)) {
            missing += (missing.empty() ? "" : " and ") + std::string(name);
        }
    }
    if (!missing.empty()) {
        throw SpeakerDiarizationError(
            SpeakerDiarizationError::Code::modelsMissing,
            "The speaker-diarization models are not installed: " + missing + " missing in " + folder.string() +
                ". Put the segmentation model (segmentation.onnx) and the speaker-embedding model (embedding.onnx) "
                "in that folder.");
    }
    const auto runtime = onnx::Runtime::load(runtimeLibrary);
    auto segmentation = std::make_unique<onnx::Session>(onnx::Session::open(runtime, folder / segmentationFileName));
    auto embedding = std::make_unique<onnx::Session>(onnx::Session::open(runtime, folder / embeddingFileName));
    return std::make_shared<OfflineDiarizerModels>(std::move(segmentation), std::move(embedding));
}

void OfflineDiarizerModels::removeFolder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::removalFailed,
                                      "The speaker-diarization models folder " + folder.string() +
                                          " cannot be deleted: " + error.message() + ".");
    }
}

OfflineDiarizerModels::OfflineDiarizerModels(std::unique_ptr<onnx::Session> segmentation,
                                             std::unique_ptr<onnx::Session> embedding)
    : segmentation_(std::move(segmentation)), embedding_(std::move(embedding)) {
    const std::vector<std::int64_t> shape = segmentation_->inputShape(0);
    if (shape.size() == 3 && shape[2] > 0) {
        windowSamples_ = static_cast<int>(shape[2]);
    }
}

OfflineDiarizerModels::~OfflineDiarizerModels() = default;

OfflineDiarizerModels::Segmentation OfflineDiarizerModels::segment(const std::vector<float>& window,
                                                                   std::stop_token stop) const {
    std::vector<onnx::Tensor> outputs;
    {
        const std::lock_guard lock(segmentationMutex_);
        outputs = segmentation_->run({waveform(segmentation_->inputNames().front(), window)}, {}, stop);
    }
    const onnx::Tensor& scores = outputs.front();
    if (scores.shape.size() != 3 || scores.shape[0] != 1 || scores.shape[1] <= 0 || scores.shape[2] != 7 ||
        !std::holds_alternative<std::vector<float>>(scores.data)) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::unsupportedModel,
                                      "The segmentation model's output is not [1, frames, 7] floats: it cannot be "
                                      "read as three local speakers.");
    }
    return {static_cast<int>(scores.shape[1]), static_cast<int>(scores.shape[2]), scores.floats()};
}

std::vector<float> OfflineDiarizerModels::embed(const std::vector<float>& samples, std::stop_token stop) const {
    std::vector<onnx::Tensor> outputs;
    {
        const std::lock_guard lock(embeddingMutex_);
        outputs = embedding_->run({waveform(embedding_->inputNames().front(), samples)}, {}, stop);
    }
    const onnx::Tensor& embedding = outputs.front();
    if (embedding.shape.size() != 2 || embedding.shape[0] != 1 || embedding.shape[1] <= 0 ||
        !std::holds_alternative<std::vector<float>>(embedding.data)) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::unsupportedModel,
                                      "The speaker-embedding model's output is not [1, dimensions] floats.");
    }
    return embedding.floats();
}

}  // namespace tandrel
