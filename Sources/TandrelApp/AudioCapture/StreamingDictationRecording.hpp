#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// A microphone recorder as dictation drives it: callbacks and the device are set by the owner
// before prepare or start; after stop() returned a file, cancel() releases the capture and
// leaves that file in place.
class StreamingDictationRecording {
public:
    virtual ~StreamingDictationRecording() = default;

    std::function<void(const std::vector<float>&)> onAudioBuffer;
    std::function<void(const Error&)> onRecordingFailed;
    std::function<void(std::string_view event, Date at)> onLatencyEvent;
    // The server index of the source to record; none = the default source.
    std::optional<std::uint32_t> preferredInputDeviceID;

    virtual void prepare() = 0;
    virtual void start() = 0;
    virtual std::optional<std::filesystem::path> stop() = 0;
    virtual void cancel() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual float currentPower() const = 0;
};

}  // namespace tandrel
