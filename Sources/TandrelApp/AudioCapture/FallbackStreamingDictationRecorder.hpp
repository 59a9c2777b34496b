#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"

namespace tandrel {

// A streaming microphone recorder made of two: the primary is tried first, the fallback takes
// over when the primary cannot prepare or start, and stays in use until a cancel or a successful
// preparation of the primary. Only the child in use reaches the owner with its audio and
// failures; the latency events of both do. The children get this recorder's
// preferredInputDeviceID when they are prepared or started.
// Operations may be called from any thread, never from the callbacks; prepare and start are
// serialised.
class FallbackStreamingDictationRecorder : public StreamingDictationRecording, public ActiveMeetingMediaFileProviding {
public:
    enum class ActiveRecorder { primary, fallback };
    static std::string_view slotToken(ActiveRecorder slot);

    FallbackStreamingDictationRecorder(std::unique_ptr<StreamingDictationRecording> primary,
                                       std::unique_ptr<StreamingDictationRecording> fallback);
    ~FallbackStreamingDictationRecorder() override;  // cancels both
    FallbackStreamingDictationRecorder(const FallbackStreamingDictationRecorder&) = delete;
    FallbackStreamingDictationRecorder& operator=(const FallbackStreamingDictationRecorder&) = delete;

    // Throws the fallback's error when neither child can prepare.
    void prepare() override;
    // Throws the fallback's error when neither child can start.
    void start() override;
    // The file of the child in use; the other child is cancelled.
    std::optional<std::filesystem::path> stop() override;
    // Cancels both and returns to the primary.
    void cancel() override;
    // Of the child in use; nothing when it cannot pause.
    void pause() override;
    void resume() override;
    float currentPower() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

    ActiveRecorder activeRecorder() const;

private:
    struct Relay;
    void wireCallbacks(ActiveRecorder slot);
    void emit(std::string_view event);
    void emitRecorderSelection(ActiveRecorder slot, const StreamingDictationRecording& recorder);
    void prepareFallbackLocked();
    void failWithFallback();  // cancels the fallback and rewires; the caller rethrows
    StreamingDictationRecording& recorder(ActiveRecorder slot) const;

    std::unique_ptr<StreamingDictationRecording> primary_;
    std::unique_ptr<StreamingDictationRecording> fallback_;
    // Serialises prepare and start, which it is held across; never taken by the forwarders.
    std::recursive_mutex lock_;
    // The slot in use and the way back to this object for the children's callbacks.
    std::shared_ptr<Relay> relay_;
};

}  // namespace tandrel
