#include "TandrelApp/EchoCancellation/DTLNMeetingAecProcessor.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace tandrel {

namespace fs = std::filesystem;

namespace {

std::size_t stateCount() {
    std::size_t count = 1;
    for (const auto dim : DTLNMeetingAecProcessor::stateShape) {
        count *= static_cast<std::size_t>(dim);
    }
    return count;
}

void fft(std::vector<std::complex<float>>& values, bool inverse) {
    const std::size_t n = values.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> twiddle(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<float> even = values[start + k];
                const std::complex<float> odd = values[start + k + length / 2] * std::complex<float>(twiddle);
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

std::vector<float> floatsOf(const onnx::Tensor& tensor, std::size_t expected, const char* what) {
    const auto& values = tensor.floats();
    if (values.size() != expected) {
        throw onnx::ONNXRuntimeError(onnx::ONNXRuntimeError::Code::runFailed,
                                     std::string("The DTLN model returned ") + std::to_string(values.size()) + " values for " +
                                         what + ", expected " + std::to_string(expected) + ".");
    }
    return values;
}

}  // namespace

void realForwardTransform(std::span<const float> block, std::vector<std::complex<float>>& spectrum) {
    std::vector<std::complex<float>> values(block.begin(), block.end());
    fft(values, false);
    spectrum.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2 + 1));
}

void realInverseTransform(const std::vector<std::complex<float>>& spectrum, std::vector<float>& block) {
    const std::size_t n = (spectrum.size() - 1) * 2;
    std::vector<std::complex<float>> values(n);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        values[k] = spectrum[k];
    }
    for (std::size_t k = 1; k < n / 2; ++k) {
        values[n - k] = std::conj(spectrum[k]);
    }
    fft(values, true);
    block.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        block[i] = values[i].real() / static_cast<float>(n);
    }
}

std::unique_ptr<DTLNMeetingAecProcessor> DTLNMeetingAecProcessor::load(const fs::path& runtimeLibrary,
                                                                       const fs::path& modelDirectory) {
    const auto runtime = onnx::Runtime::load(runtimeLibrary);
    return std::make_unique<DTLNMeetingAecProcessor>(onnx::Session::open(runtime, modelDirectory / stageOneFile),
                                                     onnx::Session::open(runtime, modelDirectory / stageTwoFile));
}

DTLNMeetingAecProcessor::DTLNMeetingAecProcessor(onnx::Session stageOne, onnx::Session stageTwo)
    : stageOne_(std::move(stageOne)), stageTwo_(std::move(stageTwo)) {
    reset();
}

void DTLNMeetingAecProcessor::reset() {
    micBlock_.assign(blockLength, 0.0F);
    loopbackBlock_.assign(blockLength, 0.0F);
    outputBlock_.assign(blockLength, 0.0F);
    states1_.assign(stateCount(), 0.0F);
    states2_.assign(stateCount(), 0.0F);
    pendingMic_.clear();
    pendingLoopback_.clear();
}

std::vector<float> DTLNMeetingAecProcessor::processFrame(std::span<const float> mic, std::span<const float> reference) {
    // Far end first, then near end; a shorter reference counts as silence for the rest.
    pendingLoopback_.insert(pendingLoopback_.end(), reference.begin(), reference.end());
    pendingLoopback_.resize(std::max(pendingLoopback_.size(), pendingMic_.size() + mic.size()), 0.0F);
    pendingMic_.insert(pendingMic_.end(), mic.begin(), mic.end());
    std::vector<float> output;
    std::size_t consumed = 0;
    while (pendingMic_.size() - consumed >= static_cast<std::size_t>(blockShift)) {
        std::copy(micBlock_.begin() + blockShift, micBlock_.end(), micBlock_.begin());
        std::copy_n(pendingMic_.begin() + static_cast<std::ptrdiff_t>(consumed), blockShift, micBlock_.end() - blockShift);
        std::copy(loopbackBlock_.begin() + blockShift, loopbackBlock_.end(), loopbackBlock_.begin());
        std::copy_n(pendingLoopback_.begin() + static_cast<std::ptrdiff_t>(consumed), blockShift,
                    loopbackBlock_.end() - blockShift);
        consumed += blockShift;
        processBlock(output);
    }
    pendingMic_.erase(pendingMic_.begin(), pendingMic_.begin() + static_cast<std::ptrdiff_t>(consumed));
    pendingLoopback_.erase(pendingLoopback_.begin(), pendingLoopback_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return output;
}

void DTLNMeetingAecProcessor::processBlock(std::vector<float>& output) {
    std::vector<std::complex<float>> micSpectrum;
    std::vector<std::complex<float>> loopbackSpectrum;
    realForwardTransform(micBlock_, micSpectrum);
    realForwardTransform(loopbackBlock_, loopbackSpectrum);
    std::vector<float> micMagnitude(bins);
    std::vector<float> loopbackMagnitude(bins);
    for (int k = 0; k < bins; ++k) {
        micMagnitude[static_cast<std::size_t>(k)] = std::abs(micSpectrum[static_cast<std::size_t>(k)]);
        loopbackMagnitude[static_cast<std::size_t>(k)] = std::abs(loopbackSpectrum[static_cast<std::size_t>(k)]);
    }
    const std::vector<std::int64_t> state(stateShape.begin(), stateShape.end());
    auto first = stageOne_.run({{"mic_magnitude", {1, 1, bins}, micMagnitude},
                                {"loopback_magnitude", {1, 1, bins}, loopbackMagnitude},
                                {"states_in", state, states1_}},
                               {"mask", "states_out"});
    const std::vector<float> mask = floatsOf(first[0], bins, "mask");
    states1_ = floatsOf(first[1], stateCount(), "stage one states");
    for (int k = 0; k < bins; ++k) {
        micSpectrum[static_cast<std::size_t>(k)] *= mask[static_cast<std::size_t>(k)];
    }
    std::vector<float> estimated;
    realInverseTransform(micSpectrum, estimated);
    auto second = stageTwo_.run({{"estimated_block", {1, 1, blockLength}, estimated},
                                 {"loopback_block", {1, 1, blockLength}, loopbackBlock_},
                                 {"states_in", state, states2_}},
                                {"cleaned_block", "states_out"});
    const std::vector<float> cleaned = floatsOf(second[0], blockLength, "cleaned block");
    states2_ = floatsOf(second[1], stateCount(), "stage two states");
    std::copy(outputBlock_.begin() + blockShift, outputBlock_.end(), outputBlock_.begin());
    std::fill(outputBlock_.end() - blockShift, outputBlock_.end(), 0.0F);
    for (int i = 0; i < blockLength; ++i) {
        outputBlock_[static_cast<std::size_t>(i)] += cleaned[static_cast<std::size_t>(i)];
    }
    output.insert(output.end(), outputBlock_.begin(), outputBlock_.begin() + blockShift);
}

std::vector<fs::path> MeetingAecModelBundle::candidateURLs(const fs::path& executable) {
    const fs::path directory = executable.parent_path();
    std::vector<fs::path> candidates{directory.parent_path() / "share" / "tandrel" / directoryName, directory / directoryName};
    std::vector<fs::path> kept;
    for (const auto& candidate : candidates) {
        const auto normal = candidate.lexically_normal();
        if (std::none_of(kept.begin(), kept.end(), [&](const fs::path& k) { return k.lexically_normal() == normal; })) {
            kept.push_back(candidate);
        }
    }
    return kept;
}

fs::path MeetingAecModelBundle::resolve(const fs::path& executable) {
    const auto candidates = candidateURLs(executable);
    std::string tried;
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::is_directory(candidate, error) &&
            fs::is_regular_file(candidate / DTLNMeetingAecProcessor::stageOneFile, error) &&
            fs::is_regular_file(candidate / DTLNMeetingAecProcessor::stageTwoFile, error)) {
            return candidate;
        }
        tried += (tried.empty() ? "" : ", ") + candidate.string();
    }
    throw std::runtime_error(std::string("Could not locate ") + directoryName + " in: " + tried);
}

}  // namespace tandrel
