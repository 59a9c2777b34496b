#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TandrelApp/AudioCapture/AudioStreamFormat.hpp"

namespace tandrel {

namespace platform {
class SoundServerContext;
}

// The capture point of system audio for the whole process: the monitor of the sound server's
// default output (everything the applications play there) and the format it delivers. It is kept
// while the default output stays the same, so that a recording starts without asking afresh.
// Any thread; one lock serialises every call.
class CoreAudioTapInfrastructure {
public:
    struct Devices {
        std::string sinkName;           // the default output
        std::string monitorSourceName;  // where its mix is recorded
        AudioStreamFormat format;       // float32 at the output's rate and channels
        bool operator==(const Devices&) const = default;
    };

    static CoreAudioTapInfrastructure& shared();

    // The recorded monitor when it is still the default output's, else the current one.
    // Throws SoundServerError (no server, no answer) or CoreAudioSystemRecorderError
    // (tapCreationFailed: no default output or no monitor; tapFormatUnavailable).
    Devices ensure();
    // Forgets the recorded monitor; the next ensure() resolves it again.
    void invalidate();
    // The default output's name as the server says now; none when it cannot be asked.
    std::optional<std::string> currentDefaultSinkName();

    CoreAudioTapInfrastructure();
    ~CoreAudioTapInfrastructure();

private:
    platform::SoundServerContext* connectedLocked();

    std::mutex lock_;
    std::optional<Devices> devices_;
    std::unique_ptr<platform::SoundServerContext> server_;
};

}  // namespace tandrel
