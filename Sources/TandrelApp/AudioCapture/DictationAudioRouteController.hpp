#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/AudioRoute.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouting.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRouteDiagnosticsSnapshot.hpp"

namespace tandrel {

namespace platform {
class SoundServerWatcher;
}

// Knows which microphone dictation and meetings should open: the one the user picked in
// settings when it is present, else, while the output is headphone-like or an ambiguous
// Bluetooth device, the built-in microphone, else the default input. It caches a route snapshot,
// follows the sound server's changes (a new default input always notifies, a new default output
// only when the microphone to use changes) and builds the meeting's route facts.
// One per process; its refreshes and change callbacks run on its queue. Create with make().
class DictationAudioRouteController : public DictationAudioRouting,
                                      public std::enable_shared_from_this<DictationAudioRouteController> {
public:
    struct RouteSnapshot {
        AudioOutputRouteKind outputRouteKind = AudioOutputRouteKind::unknown;
        bool outputIsAmbiguousBluetooth = false;
        std::optional<std::uint32_t> builtInInputDeviceID;
        std::optional<std::uint32_t> defaultInputDeviceID;
        std::optional<std::uint32_t> selectedInputDeviceID;
        bool operator==(const RouteSnapshot&) const = default;

        // The input dictation uses; none = the default input.
        std::optional<std::uint32_t> effectiveDictationInput() const;
        bool defaultInputIsBuiltIn() const;
    };

    static std::shared_ptr<DictationAudioRouteController> make(std::unique_ptr<SoundDeviceReading> inspector,
                                                               std::shared_ptr<SerialQueue> queue,
                                                               bool observesDefaultOutputChanges);
    ~DictationAudioRouteController() override;

    // Trimmed; an empty text is stored as none. Setting refreshes and always notifies.
    void setSelectedInputDeviceUID(std::optional<std::string> uid);
    std::optional<std::string> selectedInputDeviceUID() const;
    // Called on the queue with the new effective dictation input.
    void setOnPreferredInputDeviceChanged(std::function<void(std::optional<std::uint32_t>)> callback);

    // Refreshes on the queue, later; notifies when asked to or when the effective input changed.
    void refreshRouteCache(bool notifyEvenIfPreferredUnchanged) override;
    // Refresh now (never notifying), then answer.
    std::optional<std::uint32_t> preferredInputDeviceIDForDictation() override;
    MeetingMicRouteDiagnosticsSnapshot meetingInputRouteSnapshot();
    void refreshRouteAfterDictationSession() override;
    // The cached snapshot's answers, without refreshing.
    std::optional<std::uint32_t> cachedPreferredInputDeviceIDForDictation() const override;
    AudioOutputRouteKind cachedOutputRouteKind() const override;
    bool cachedDefaultInputIsBuiltIn() const override;
    // "output=<kind> preferredInput=<id or default> defaultInputBuiltIn=<true or false>"
    std::string currentRouteDebugDescription() const override;
    std::vector<AudioInputDeviceInfo> availableInputDevices();
    // The server's default input now, asked afresh.
    std::optional<std::uint32_t> currentDefaultInputDeviceID();
    // Makes `deviceID` the default input of every application and refreshes the route cache
    // (which notifies the new default input). False when the server did not take it.
    bool setDefaultInputDevice(std::uint32_t deviceID);

private:
    DictationAudioRouteController(std::unique_ptr<SoundDeviceReading> inspector, std::shared_ptr<SerialQueue> queue);
    RouteSnapshot makeRouteSnapshot();
    AudioRouteClassifier::Classification currentOutputRouteClassification();
    void refreshSynchronously();
    void onServerChange();
    // On the queue: builds and stores a new snapshot and calls the owner's callback when asked to,
    // when the input to use changed, or (when asked) when the default input changed.
    void refreshAndNotify(bool notifyAlways, bool notifyOnNewDefaultInput);

    std::unique_ptr<SoundDeviceReading> inspector_;
    std::shared_ptr<SerialQueue> queue_;
    mutable std::mutex lock_;  // guards the three fields below; never held across a query or callback
    RouteSnapshot snapshot_;
    std::optional<std::string> selectedInputDeviceUIDStorage_;
    std::function<void(std::optional<std::uint32_t>)> onPreferredInputDeviceChangedStorage_;
    std::unique_ptr<platform::SoundServerWatcher> watcher_;
};

}  // namespace tandrel
