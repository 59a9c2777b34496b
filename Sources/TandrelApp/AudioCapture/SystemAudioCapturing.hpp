#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"

namespace tandrel {

// A recorder of what the other applications play, into one 16 kHz mono 16-bit WAV file.
class SystemAudioCapturing {
public:
    virtual ~SystemAudioCapturing() = default;

    // Every converted block of 16 kHz mono samples, on the recorder's own thread.
    virtual void setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) = 0;
    // After every start of the capture (the first and each one after a device change).
    virtual void setOnCaptureCommitted(std::function<void()> callback) = 0;
    // The samples written to the file so far.
    virtual std::optional<std::int64_t> deliveredWavSampleIndex() const = 0;
    // Throws on failure; nothing when already recording.
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The finished file, none when nothing was recorded (the file is then gone).
    virtual std::optional<std::filesystem::path> stop() = 0;
};

// What a system-audio capture received and wrote, for the meeting's diagnostics.
struct SystemAudioCaptureDiagnosticsSnapshot {
    std::string backend;
    std::int64_t callbackCount = 0;
    std::int64_t bufferCount = 0;
    std::int64_t emptyBufferCount = 0;
    std::int64_t unsupportedFormatCount = 0;
    std::int64_t inputByteCount = 0;
    std::int64_t bytesWritten = 0;
    double sourceSampleRate = 0;
    std::uint32_t sourceChannels = 0;
    AudioSampleStatsSnapshot preConversion;
    AudioSampleStatsSnapshot postConversion;
    bool operator==(const SystemAudioCaptureDiagnosticsSnapshot&) const = default;
};
void to_json(nlohmann::json& json, const SystemAudioCaptureDiagnosticsSnapshot& snapshot);

class SystemAudioDiagnosticsProviding {
public:
    virtual ~SystemAudioDiagnosticsProviding() = default;
    virtual SystemAudioCaptureDiagnosticsSnapshot diagnosticsSnapshot() const = 0;
};

// Deletes the file, if one is given; a failed deletion is ignored. Returns no file.
std::optional<std::filesystem::path> discardHeaderOnlySystemAudio(const std::optional<std::filesystem::path>& file);

}  // namespace tandrel
