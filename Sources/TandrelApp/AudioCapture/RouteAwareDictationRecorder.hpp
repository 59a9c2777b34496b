#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRecording.hpp"

namespace tandrel {

class TemporaryArtifactManager;

// Dictation's microphone: two complete capture stacks, one for the default input and one for a
// microphone the user prefers, and at every warm-up and start the one to use: an id given means
// the preferred-microphone stack, none the default stack. Switching stacks cancels the one that
// was in use. Callbacks of the stack not in use never reach the owner.
// Every lifecycle operation runs on the lifecycle queue, one at a time; never call them from that
// queue or from the callbacks. currentPower and keepsAudioGraphWarm() only take the lock.
class RouteAwareDictationRecorder : public DictationAudioRecording,
                                    public std::enable_shared_from_this<RouteAwareDictationRecorder> {
public:
    enum class ActiveRecorderKind { systemDefault, appScoped };
    static std::string_view routeToken(ActiveRecorderKind kind);

    // Two stacks of an AppScopedDictationRecorder over a FallbackStreamingDictationRecorder (an
    // AudioQueueInputRecorder, falling back to a StreamingMicRecorder), writing
    // "appScopedMicrophone" artifacts.
    static std::shared_ptr<RouteAwareDictationRecorder> make(TemporaryArtifactManager& temporaryArtifacts,
                                                             std::shared_ptr<SerialQueue> lifecycleQueue);
    static std::shared_ptr<RouteAwareDictationRecorder> make(std::shared_ptr<DictationAudioRecording> systemDefaultRecorder,
                                                             std::shared_ptr<DictationAudioRecording> appScopedRecorder,
                                                             std::shared_ptr<SerialQueue> lifecycleQueue);
    ~RouteAwareDictationRecorder() override;

    // Stored and passed to the stack in use; it does not switch stacks.
    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override;
    std::optional<std::uint32_t> preferredInputDeviceID() const override;
    // Reaches both stacks.
    void setKeepsAudioGraphWarm(bool keepsWarm) override;
    bool keepsAudioGraphWarm() const override;
    void beginExplicitWarmup(std::optional<std::uint32_t> id) override;
    void warmUp(std::optional<std::uint32_t> id) override;
    void activateWarmEngine(std::optional<std::uint32_t> id) override;
    void coolDown() override;
    // Starts the stack for the stored preferred id; throws its error.
    UUID start() override;
    // The file of the stack in use; the other stack is cancelled.
    std::optional<std::filesystem::path> stop() override;
    void cancel() override;
    float currentPower() const override;

    ActiveRecorderKind activeRecorderKind() const;

private:
    RouteAwareDictationRecorder(std::shared_ptr<DictationAudioRecording> systemDefaultRecorder,
                                std::shared_ptr<DictationAudioRecording> appScopedRecorder,
                                std::shared_ptr<SerialQueue> lifecycleQueue);
    void wireCallbacks(DictationAudioRecording& recorder, ActiveRecorderKind kind);
    DictationAudioRecording& recorder(ActiveRecorderKind kind) const;
    // On the lifecycle queue.
    DictationAudioRecording& selectRecorder(std::optional<std::uint32_t> id);
    bool isSelected(ActiveRecorderKind kind) const;

    std::shared_ptr<DictationAudioRecording> systemDefaultRecorder_;
    std::shared_ptr<DictationAudioRecording> appScopedRecorder_;
    std::shared_ptr<SerialQueue> lifecycleQueue_;
    mutable std::recursive_mutex lock_;  // guards the three fields below; the stacks are called without it
    std::optional<std::uint32_t> preferredInputDeviceIDStorage_;
    bool keepsAudioGraphWarmStorage_ = false;
    ActiveRecorderKind activeRecorderKindStorage_ = ActiveRecorderKind::systemDefault;
};

}  // namespace tandrel
