#include <filesystem>
#include <stdexcept>
#include <system_error>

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

// The program ships ONNX Runtime beside itself, or in its library folder when installed.
fs::path onnxRuntimeBeside(const fs::path& executable) {
    const fs::path candidates[] = {executable.parent_path() / "libonnxruntime.so.1",
                                   executable.parent_path().parent_path() / "lib" / "tandrel" / "libonnxruntime.so.1"};
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return candidates[0];  // the runtime's load error then names the expected place
}

}  // namespace

MeetingNeuralAec::ProcessorLoaders MeetingNeuralAec::ProcessorLoaders::installed() {
    ProcessorLoaders loaders;
    loaders.localVQE = []() -> std::unique_ptr<MeetingAecProcessor> { return LocalVQEAudioProcessor::load(true, 2); };
    loaders.dtln = []() -> std::unique_ptr<MeetingAecProcessor> {
        const fs::path executable = runningExecutable();
        return DTLNMeetingAecProcessor::load(onnxRuntimeBeside(executable), MeetingAecModelBundle::resolve(executable));
    };
    return loaders;
}

}  // namespace tandrel
