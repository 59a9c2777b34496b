#pragma once

#include <cstdint>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel::platform {

// A failure of the sound server or of our connection to it.
class SoundServerError : public Error {
public:
    static constexpr const char* kDomain = "SoundServer";
    enum class Code : std::int64_t {
        noServer = 1,       // nothing answered on the server's socket
        connectionLost = 2, // the server closed or refused the connection
        timedOut = 3,       // the server did not answer in time
        noSuchDevice = 4,   // the named or numbered device does not exist
        streamFailed = 5,   // a stream could not be created, connected or controlled
    };

    SoundServerError(Code code, std::string description);
    Code errorCode() const noexcept { return static_cast<Code>(code()); }

    // "No sound server is running…": what a user reads when nothing answers.
    static SoundServerError noServerRunning();
};

}  // namespace tandrel::platform
