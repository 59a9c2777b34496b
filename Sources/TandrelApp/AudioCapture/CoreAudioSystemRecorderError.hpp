#pragma once

#include <cstdint>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why system-audio capture could not start, go on or finish.
class CoreAudioSystemRecorderError : public Error {
public:
    static constexpr const char* kDomain = "CoreAudioSystemRecorder.RecorderError";
    enum class Code : std::int64_t {
        tapCreationFailed = 0,
        aggregateDeviceCreationFailed,
        coreAudioSetupFailed,
        tapFormatUnavailable,
        deviceIOProcStopFailed,
        deviceIOProcDestructionFailed,
        fileCreationFailed,
        deviceIOProcCreationFailed,
        realtimeStorageAllocationFailed,
        realtimeStorageActivationFailed,
        captureGenerationExhausted,
        previousIOProcStillAttached,
    };

    static CoreAudioSystemRecorderError withStatus(Code code, std::int32_t status) {
        const char* text = code == Code::tapCreationFailed               ? "Process tap creation failed (status: "
                           : code == Code::aggregateDeviceCreationFailed ? "Aggregate device creation failed (status: "
                           : code == Code::tapFormatUnavailable          ? "Could not read tap stream format (status: "
                           : code == Code::deviceIOProcStopFailed        ? "Could not stop the CoreAudio IOProc (status: "
                                                                         : "Could not detach the CoreAudio IOProc (status: ";
        return CoreAudioSystemRecorderError(code, text + std::to_string(status) + ")", status);
    }
    static CoreAudioSystemRecorderError setupFailed(const std::string& step, std::int32_t status) {
        return CoreAudioSystemRecorderError(
            Code::coreAudioSetupFailed, "CoreAudio setup failed at '" + step + "' (status: " + std::to_string(status) + ")",
            status);
    }
    static CoreAudioSystemRecorderError of(Code code) {
        const char* text = code == Code::fileCreationFailed               ? "Could not create output file"
                           : code == Code::deviceIOProcCreationFailed     ? "Could not create aggregate device IOProc"
                           : code == Code::realtimeStorageAllocationFailed ? "Could not allocate bounded CoreAudio realtime storage"
                           : code == Code::realtimeStorageActivationFailed ? "Could not activate CoreAudio realtime storage"
                           : code == Code::captureGenerationExhausted     ? "CoreAudio capture generation exhausted"
                                                                          : "A previous CoreAudio IOProc is still attached";
        return CoreAudioSystemRecorderError(code, text, 0);
    }

    Code errorCode() const noexcept { return static_cast<Code>(code()); }
    std::int32_t status() const noexcept { return status_; }

private:
    CoreAudioSystemRecorderError(Code code, std::string description, std::int32_t status)
        : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)), status_(status) {}
    std::int32_t status_;
};

}  // namespace tandrel
