#include "Platform/Sound/SoundServerError.hpp"

namespace tandrel::platform {

SoundServerError::SoundServerError(Code code, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)) {}

SoundServerError SoundServerError::noServerRunning() {
    return SoundServerError(Code::noServer,
                            "No sound server is running. Start PulseAudio, or PipeWire with its PulseAudio service "
                            "(pipewire-pulse), and try again.");
}

}  // namespace tandrel::platform
