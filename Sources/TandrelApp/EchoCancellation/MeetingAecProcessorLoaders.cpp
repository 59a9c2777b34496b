#include <filesystem>
#include <stdexcept>
#include <optional>

#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelApp/EchoCancellation/DTLNMeetingAecProcessor.hpp"
#include "TandrelApp/EchoCancellation/LocalVQE.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"

namespace tandrel {

namespace fs = std::filesystem;

MeetingNeuralAec::ProcessorLoaders MeetingNeuralAec::ProcessorLoaders::installed() {
    ProcessorLoaders loaders;
    loaders.localVQE = []() -> std::unique_ptr<MeetingAecProcessor> { return LocalVQEAudioProcessor::load(true, 2); };
    loaders.dtln = []() -> std::unique_ptr<MeetingAecProcessor> {
        const std::optional<fs::path> executable = platform::Files::runningExecutable();
        if (!executable) {
            throw std::runtime_error("Could not find the running program, whose folder holds the echo cancellation model.");
        }
        return DTLNMeetingAecProcessor::load(onnx::Runtime::installedLibraryPath(), MeetingAecModelBundle::resolve(*executable));
    };
    return loaders;
}

}  // namespace tandrel
