#pragma once

#include <cstdint>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A failure of AudioQueueInputRecorder; the code says which step failed.
class AudioQueueInputRecorderError : public Error {
public:
    static constexpr const char* kDomain = "AudioQueueInputRecorder";
    enum class Code : std::int64_t {
        notInitialized = 1,     // start found no prepared stream
        enqueueFailed = 2,      // unused on the sound server: kept so that codes keep their meaning
        startFailed = 3,        // the server did not start the capture
        newInputFailed = 4,     // no sound server, or no connection to it
        allocateFailed = 5,     // the record stream could not be opened
        deviceNotFound = 6,     // the preferred device is not among the server's sources
        setDeviceFailed = 7,    // the preferred device went away before its stream opened
        captureFailed = 8,      // the stream failed while recording
        fileOpenFailed = 9,     // the recording file could not be opened
    };

    AudioQueueInputRecorderError(Code code, std::string description)
        : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)) {}
    Code errorCode() const noexcept { return static_cast<Code>(code()); }
};

}  // namespace tandrel
