#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Platform/Sound/SoundDevices.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "TandrelApp/MeetingDetection/LinuxApplicationIdentities.hpp"
#include "TandrelApp/MeetingDetection/MeetingAudioSystem.hpp"

namespace tandrel {

// The sound server's view of who captures audio: one AudioProcessActivity per process with a
// running record stream (source output), named by the application identity table, with whether
// it also plays (a running sink input) and the input devices it records from. This process's own
// streams are named `ownBundleID`, so that the media signal filter removes them. Stateless
// between calls; the overrides connect for each call. Thread-safe.
class AudioProcessAttributionCollector final : public MeetingAudioSystem {
public:
    AudioProcessAttributionCollector(std::string ownBundleID, const LinuxApplicationIdentities& identities,
                                     pid_t ownProcessID);

    std::vector<AudioProcessActivity> activeInputProcesses() override;
    // The same over a connection the caller keeps; a SystemError or a time-out of the server
    // propagates, so that the caller can connect again.
    std::vector<AudioProcessActivity> activeInputProcesses(platform::SoundServerContext& server) const;
    bool isInputDeviceRunning(std::uint32_t deviceID) override;
    std::optional<std::uint32_t> defaultInputDeviceID() override;
    std::shared_ptr<void> watchChanges(std::function<void()> onChange) override;

    // The activities described by a listing of the server's streams (the pure part of
    // activeInputProcesses).
    std::vector<AudioProcessActivity> describe(
        const std::vector<platform::SoundSourceOutput>& recordStreams,
        const std::vector<std::pair<platform::SoundStreamOwner, bool>>& playbackStreams) const;

private:
    std::string ownBundleID_;
    const LinuxApplicationIdentities& identities_;
    pid_t ownProcessID_;
};

}  // namespace tandrel
