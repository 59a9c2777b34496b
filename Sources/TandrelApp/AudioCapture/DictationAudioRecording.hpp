#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "Concurrency/Error.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// A recorder of one spoken utterance (a dictation or a voice command). The owner sets the
// callbacks before the first warm-up or start; they are plain stores.
class DictationAudioRecording {
public:
    virtual ~DictationAudioRecording() = default;

    // The server index of the source to record; none = the default source.
    virtual void setPreferredInputDeviceID(std::optional<std::uint32_t> id) = 0;
    virtual std::optional<std::uint32_t> preferredInputDeviceID() const = 0;
    // Whether the capture stays open between recordings; recorders without one only store it.
    virtual void setKeepsAudioGraphWarm(bool keepsWarm) = 0;
    virtual bool keepsAudioGraphWarm() const = 0;

    std::function<void(Date)> onFirstCapturedAudioBuffer;
    std::function<void(Date)> onFirstSpeechDetected;  // a level of -58 dBFS or more
    std::function<void(Date)> onNoAudioTimeout;       // no speech 1.5 s after the start
    std::function<void(const Error&, const UUID& recording)> onRecordingFailed;
    std::function<void(std::string_view event, Date at)> onLatencyEvent;

    // Warms up for `id`; a failure becomes a latency event only.
    virtual void beginExplicitWarmup(std::optional<std::uint32_t> id) = 0;
    // Prepare for `id` ahead of a start; throw the preparation's error.
    virtual void warmUp(std::optional<std::uint32_t> id) = 0;
    virtual void activateWarmEngine(std::optional<std::uint32_t> id) = 0;
    // Releases what warming up holds, unless recording.
    virtual void coolDown() = 0;
    // Starts recording and returns the recording's id; throws when it cannot.
    virtual UUID start() = 0;
    // Stops and hands over the file; none when nothing was recorded.
    virtual std::optional<std::filesystem::path> stop() = 0;
    // Stops and discards.
    virtual void cancel() = 0;
    // The current average input level in dBFS.
    virtual float currentPower() const = 0;
};

}  // namespace tandrel
