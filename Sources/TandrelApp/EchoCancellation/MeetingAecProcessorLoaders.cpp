#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "TandrelApp/EchoCancellation/DTLNMeetingAecProcessor.hpp"
#include "TandrelApp/EchoCancellation/LocalVQE.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

fs::path runningExecutable() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("Could not find the running program: " + error.message());
    }
    return executable;
}

}  // namespace

MeetingNeuralAec::ProcessorLoaders MeetingNeuralAec::ProcessorLoaders::installed() {
    ProcessorLoaders loaders;
    loaders.localVQE = []() -> std::unique_ptr<MeetingAecProcessor> { return LocalVQEAudioProcessor::load(true, 2); };
    loaders.dtln = []() -> std::unique_ptr<MeetingAecProcessor> {
        const fs::path executable = runningExecutable();
        return DTLNMeetingAecProcessor::load(onnx::installedRuntimeLibrary(executable.parent_path()), MeetingAecModelBundle::resolve(executable));
    };
    return loaders;
}

}  // namespace tandrel
