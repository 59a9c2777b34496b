#pragma once

#include <filesystem>

namespace tandrel::test {

// The two DTLN echo-canceller stages with the real models' input and output names and shapes,
// but fixed arithmetic: stage one's mask is `mask` everywhere, stage two returns
// `gain` × estimated block − `loopbackGain` × loopback block, and both add 1 to every state.
struct TinyDTLNShape {
    float mask = 1.0F;
    float gain = 0.25F;
    float loopbackGain = 0.0F;
};

// Writes "dtln_aec_512_1.onnx" and "dtln_aec_512_2.onnx" into `directory`.
void writeTinyDTLNModels(const std::filesystem::path& directory, TinyDTLNShape shape = {});

}  // namespace tandrel::test
