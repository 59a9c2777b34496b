#include "ModelTestSupport/TinyDTLNModels.hpp"

#include "ModelTestSupport/OnnxWriter.hpp"

namespace tandrel::test {

using namespace onnxwriter;

void writeTinyDTLNModels(const std::filesystem::path& directory, TinyDTLNShape shape) {
    const std::vector<std::int64_t> states{1, 2, 512, 2};
    const std::vector<std::int64_t> spectrum{1, 1, 257};
    const std::vector<std::int64_t> block{1, 1, 512};

    Message stageOne;
    stageOne.message(1, node({"mic_magnitude", "zero"}, "silenced", "Mul"))
        .message(1, node({"silenced", "mask_value"}, "mask", "Add"))
        .message(1, node({"states_in", "one"}, "states_out", "Add"))
        .bytes(2, "tiny_dtln_stage_one")
        .message(5, initializer("zero", {1}, {0.0F}))
        .message(5, initializer("mask_value", {1}, {shape.mask}))
        .message(5, initializer("one", {1}, {1.0F}))
        .message(11, valueInfo("mic_magnitude", floatType, spectrum))
        .message(11, valueInfo("loopback_magnitude", floatType, spectrum))
        .message(11, valueInfo("states_in", floatType, states))
        .message(12, valueInfo("mask", floatType, spectrum))
        .message(12, valueInfo("states_out", floatType, states));
    writeModel((directory / "dtln_aec_512_1.onnx").string(), stageOne);

    Message stageTwo;
    stageTwo.message(1, node({"estimated_block", "gain"}, "scaled", "Mul"))
        .message(1, node({"loopback_block", "loopback_gain"}, "echo", "Mul"))
        .message(1, node({"scaled", "echo"}, "cleaned_block", "Sub"))
        .message(1, node({"states_in", "one"}, "states_out", "Add"))
        .bytes(2, "tiny_dtln_stage_two")
        .message(5, initializer("gain", {1}, {shape.gain}))
        .message(5, initializer("loopback_gain", {1}, {shape.loopbackGain}))
        .message(5, initializer("one", {1}, {1.0F}))
        .message(11, valueInfo("estimated_block", floatType, block))
        .message(11, valueInfo("loopback_block", floatType, block))
        .message(11, valueInfo("states_in", floatType, states))
        .message(12, valueInfo("cleaned_block", floatType, block))
        .message(12, valueInfo("states_out", floatType, states));
    writeModel((directory / "dtln_aec_512_2.onnx").string(), stageTwo);
}

}  // namespace tandrel::test
