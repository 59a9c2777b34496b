#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"

namespace tandrel {

class AudioQueueInputRecorder;
class TemporaryArtifactManager;

// The second way dictation captures a microphone, for when the first cannot prepare or start:
// the stream carries the source's own sample rate and the recorder converts it to 16 kHz mono
// itself, so nothing depends on the sound server's conversion. Every capture goes into a new
// temporary artifact of its category. Its steps are reported as "app_scoped_…" latency events.
// Operations may be called from any thread, never from the callbacks.
class StreamingMicRecorder : public StreamingDictationRecording, public ActiveMeetingMediaFileProviding {
public:
    StreamingMicRecorder(TemporaryArtifactManager& temporaryArtifacts, TemporaryArtifactCategory category);
    ~StreamingMicRecorder() override;

    // Each block as written to the file (16-bit PCM), just before onAudioBuffer gets it as floats;
    // on the same thread. Set before prepare or start.
    std::function<void(const std::vector<std::int16_t>&)> onPCMSamples;

    // Throws AudioQueueInputRecorderError: "No audio input available" when the source's format
    // cannot be known, "Could not create target audio format" when its rate cannot be converted.
    void prepare() override;
    void start() override;
    std::optional<std::filesystem::path> stop() override;
    void cancel() override;
    void pause() override;
    void resume() override;
    float currentPower() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

private:
    void emit(std::string_view event);
    // The capture's own milestones as this recorder's events.
    void relayEngineEvent(std::string_view event);
    void passSettings();

    std::unique_ptr<AudioQueueInputRecorder> engine_;
};

}  // namespace tandrel
