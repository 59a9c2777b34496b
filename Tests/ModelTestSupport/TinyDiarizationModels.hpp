#pragma once

#include <filesystem>

namespace tandrel::test {

// The two models of the offline speaker diarizer with its input and output shapes, computed from
// band energies of 512-sample frames (DFT bins of a Hann window, summed into the bands 60–160,
// 160–300, 300–1000, 1000–3000 and 3000–7000 Hz):
// - segmentation.onnx: [1, 1, windowSamples] → [1, windowSamples / 512, 7] log-probabilities; a
//   frame whose speech bands (300–3000 Hz) have more energy than a quiet room is local speaker A
//   alone, any other frame is nobody.
// - embedding.onnx: [1, 1, n] (n a multiple of 512) → [1, 2] = [pitch − pitchSplit, 1], where
//   pitch is ln(E 60–160 / E 160–300) − ln(E 3000–7000 / E 1000–3000) over the whole input: low
//   voices have it high. With `separatesVoices` false the embedding is [1, 1] for every input.
struct TinyDiarizationShape {
    int windowSamples = 25600;  // 1.6 s
    bool separatesVoices = true;
    float pitchSplit = -1.6F;
};

// Writes both files into `directory`.
void writeTinyDiarizationModels(const std::filesystem::path& directory, TinyDiarizationShape shape = {});

}  // namespace tandrel::test
