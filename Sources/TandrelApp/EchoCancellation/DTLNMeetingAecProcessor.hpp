#pragma once

#include <array>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecProcessor.hpp"

namespace tandrel {

// The DTLN echo canceller (large model) run as its two ONNX stages. It works on blocks of 512
// samples advanced by 128: stage one predicts a spectral mask from the magnitudes of the
// microphone and loopback blocks, stage two refines the masked block in the time domain, and the
// refined blocks are overlap-added. Each stage's LSTM states go back in with the next block.
//
// Stage one: inputs "mic_magnitude" and "loopback_magnitude" [1, 1, 257], "states_in"
// [1, 2, 512, 2]; outputs "mask" [1, 1, 257] and "states_out". Stage two: inputs
// "estimated_block" and "loopback_block" [1, 1, 512], "states_in" [1, 2, 512, 2]; outputs
// "cleaned_block" [1, 1, 512] and "states_out".
class DTLNMeetingAecProcessor : public MeetingAecProcessor {
public:
    static constexpr int blockLength = 512;
    static constexpr int blockShift = 128;
    static constexpr int bins = blockLength / 2 + 1;
    static constexpr std::array<std::int64_t, 4> stateShape{1, 2, 512, 2};
    static constexpr const char* stageOneFile = "dtln_aec_512_1.onnx";
    static constexpr const char* stageTwoFile = "dtln_aec_512_2.onnx";

    // Loads the runtime library and both stages from `modelDirectory`. Throws ONNXRuntimeError.
    static std::unique_ptr<DTLNMeetingAecProcessor> load(const std::filesystem::path& runtimeLibrary,
                                                         const std::filesystem::path& modelDirectory);

    const std::string& name() const override { return name_; }
    int frameSize() const override { return 512; }
    int sampleRate() const override { return 16000; }
    void reset() override;
    // Returns 128 cleaned samples for every 128 taken; the first 384 lag behind the block.
    std::vector<float> processFrame(std::span<const float> mic, std::span<const float> reference) override;

    const std::vector<float>& stageOneStates() const noexcept { return states1_; }
    const std::vector<float>& stageTwoStates() const noexcept { return states2_; }

    DTLNMeetingAecProcessor(onnx::Session stageOne, onnx::Session stageTwo);

private:
    void processBlock(std::vector<float>& output);

    std::string name_ = "dtln";
    onnx::Session stageOne_;
    onnx::Session stageTwo_;
    std::vector<float> micBlock_;
    std::vector<float> loopbackBlock_;
    std::vector<float> outputBlock_;
    std::vector<float> states1_;
    std::vector<float> states2_;
    std::vector<float> pendingMic_;
    std::vector<float> pendingLoopback_;
};

// Where the DTLN model directory ("DTLN-aec-large") sits in an installation.
struct MeetingAecModelBundle {
    static constexpr const char* directoryName = "DTLN-aec-large";
    // The data directory of the installation prefix, then the executable's own directory; the
    // same folder found twice is listed once.
    static std::vector<std::filesystem::path> candidateURLs(const std::filesystem::path& executable);
    // The first candidate that is a directory holding both stages. Throws
    // "Could not locate DTLN-aec-large in: <candidates>".
    static std::filesystem::path resolve(const std::filesystem::path& executable);
};

// Radix-2 FFT of a real block of `blockLength` samples into its `bins` lower bins, and back.
void realForwardTransform(std::span<const float> block, std::vector<std::complex<float>>& spectrum);
void realInverseTransform(const std::vector<std::complex<float>>& spectrum, std::vector<float>& block);

}  // namespace tandrel
