#include "ModelTestSupport/TinyDiarizationModels.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ModelTestSupport/OnnxWriter.hpp"

namespace tandrel::test {

using namespace onnxwriter;

namespace {

constexpr int frameLength = 512;
constexpr int sampleRate = 16000;
constexpr int bins = 224;  // 31.25 Hz apart: up to 7000 Hz
constexpr std::array<std::array<double, 2>, 5> bands{{{60, 160}, {160, 300}, {300, 1000}, {1000, 3000}, {3000, 7000}}};

// Hann-windowed DFT basis [512, 2 × bins]: the real and imaginary parts of bins 1 … 224.
std::vector<float> basis() {
    std::vector<float> values(static_cast<std::size_t>(frameLength) * 2 * bins);
    for (int n = 0; n < frameLength; ++n) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / frameLength);
        for (int k = 1; k <= bins; ++k) {
            const double angle = 2 * std::numbers::pi * k * n / frameLength;
            const auto row = static_cast<std::size_t>(n) * 2 * bins;
            values[row + static_cast<std::size_t>(2 * (k - 1))] = static_cast<float>(window * std::cos(angle));
            values[row + static_cast<std::size_t>(2 * (k - 1) + 1)] = static_cast<float>(window * std::sin(angle));
        }
    }
    return values;
}

// [2 × bins, 5]: which squared part belongs to which band.
std::vector<float> bandSums() {
    std::vector<float> values(static_cast<std::size_t>(2 * bins) * bands.size(), 0.0F);
    for (int k = 1; k <= bins; ++k) {
        const double frequency = static_cast<double>(k) * sampleRate / frameLength;
        for (std::size_t band = 0; band < bands.size(); ++band) {
            if (frequency >= bands[band][0] && frequency < bands[band][1]) {
                for (int part = 0; part < 2; ++part) {
                    values[static_cast<std::size_t>(2 * (k - 1) + part) * bands.size() + band] = 1.0F;
                }
            }
        }
    }
    return values;
}

// Nodes from the samples to the log band energies, [frames, 5] (or [1, 5] summed over frames).
void bandEnergies(Message& graph, bool summed) {
    const auto bandCount = static_cast<std::int64_t>(bands.size());
    graph.message(1, node({"waveform", "frame_shape"}, "frames", "Reshape"))
        .message(1, node({"frames", "basis"}, "spectrum", "MatMul"))
        .message(1, node({"spectrum", "spectrum"}, "power", "Mul"))
        .message(1, node({"power", "band_sums"}, "band_energy", "MatMul"));
    std::string energy = "band_energy";
    if (summed) {
        graph.message(1, node({"band_energy", "frame_axis"}, "total_energy", "ReduceSum"))
            .message(5, int64Initializer("frame_axis", {1}, {0}));
        energy = "total_energy";
    }
    graph.message(1, node({energy, "epsilon"}, "floored_energy", "Add"))
        .message(1, node({"floored_energy"}, "log_bands", "Log"))
        .message(5, int64Initializer("frame_shape", {2}, {-1, frameLength}))
        .message(5, initializer("basis", {frameLength, 2 * bins}, basis()))
        .message(5, initializer("band_sums", {2 * bins, bandCount}, bandSums()))
        .message(5, initializer("epsilon", {1}, {1e-6F}));
}

}  // namespace

void writeTinyDiarizationModels(const std::filesystem::path& directory, TinyDiarizationShape shape) {
    const std::int64_t frames = shape.windowSamples / frameLength;

    // Speech when the mean log energy of the two speech bands is above ln(1e-2); that decides
    // between "nobody" (logit 0) and speaker A, and the overlap classes never win.
    constexpr float steepness = 4.0F;
    const float quietRoom = std::log(1e-2F);
    std::vector<float> classWeights(5 * 7, 0.0F);
    classWeights[2 * 7 + 1] = steepness / 2;
    classWeights[3 * 7 + 1] = steepness / 2;
    const std::vector<float> classBias{0.0F, -steepness * quietRoom, -50.0F, -50.0F, -50.0F, -50.0F, -50.0F};
    Message segmentation;
    bandEnergies(segmentation, false);
    segmentation.message(1, node({"log_bands", "class_weights"}, "class_scores", "MatMul"))
        .message(1, node({"class_scores", "class_bias"}, "logits", "Add"))
        .message(1, node({"logits"}, "log_probabilities", "LogSoftmax"))
        .message(1, node({"log_probabilities", "output_shape"}, "segments", "Reshape"))
        .bytes(2, "tiny_diarization_segmentation")
        .message(5, initializer("class_weights", {5, 7}, classWeights))
        .message(5, initializer("class_bias", {7}, classBias))
        .message(5, int64Initializer("output_shape", {3}, {1, frames, 7}))
        .message(11, valueInfo("waveform", floatType, {1, 1, shape.windowSamples}))
        .message(12, valueInfo("segments", floatType, {1, frames, 7}));
    writeModel((directory / "segmentation.onnx").string(), segmentation);

    std::vector<float> embeddingWeights(5 * 2, 0.0F);
    std::vector<float> embeddingBias{1.0F, 1.0F};
    if (shape.separatesVoices) {
        const std::array<float, 5> pitch{1.0F, -1.0F, 0.0F, 1.0F, -1.0F};
        for (std::size_t band = 0; band < pitch.size(); ++band) {
            embeddingWeights[band * 2] = pitch[band];
        }
        embeddingBias[0] = -shape.pitchSplit;
    }
    Message embedding;
    bandEnergies(embedding, true);
    embedding.message(1, node({"log_bands", "embedding_weights"}, "projected", "MatMul"))
        .message(1, node({"projected", "embedding_bias"}, "embedding", "Add"))
        .bytes(2, "tiny_diarization_embedding")
        .message(5, initializer("embedding_weights", {5, 2}, embeddingWeights))
        .message(5, initializer("embedding_bias", {2}, embeddingBias))
        .message(11, valueInfo("waveform", floatType, {1, 1, 0}))
        .message(12, valueInfo("embedding", floatType, {1, 2}));
    writeModel((directory / "embedding.onnx").string(), embedding);
}

}  // namespace tandrel::test
