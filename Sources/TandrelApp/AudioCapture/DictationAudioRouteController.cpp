#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"

#include <algorithm>

#include "Platform/Sound/SoundServerWatcher.hpp"

namespace tandrel {

namespace {

std::optional<std::string> trimmed(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    const char* space = " \t\n\r\v\f";
    const std::size_t first = text->find_first_not_of(space);
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return text->substr(first, text->find_last_not_of(space) - first + 1);
}

std::optional<std::string> nameOf(const std::vector<AudioInputDeviceInfo>& devices, std::optional<std::uint32_t> id) {
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioInputDeviceInfo& device) { return device.deviceID == *id; });
    return found != devices.end() ? std::optional<std::string>(found->name) : std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> DictationAudioRouteController::RouteSnapshot::effectiveDictationInput() const {
    if (selectedInputDeviceID) {
        return selectedInputDeviceID;
    }
    if (outputRouteKind == AudioOutputRouteKind::speakerLike) {
        return std::nullopt;
    }
    if (outputRouteKind == AudioOutputRouteKind::headphoneLike || outputIsAmbiguousBluetooth) {
        return builtInInputDeviceID;
    }
    return std::nullopt;
}

bool DictationAudioRouteController::RouteSnapshot::defaultInputIsBuiltIn() const {
    return defaultInputDeviceID && builtInInputDeviceID && *defaultInputDeviceID == *builtInInputDeviceID;
}

DictationAudioRouteController::DictationAudioRouteController(std::unique_ptr<SoundDeviceReading> inspector,
                                                             std::shared_ptr<SerialQueue> queue)
    : inspector_(std::move(inspector)), queue_(std::move(queue)) {}

DictationAudioRouteController::~DictationAudioRouteController() = default;

std::shared_ptr<DictationAudioRouteController> DictationAudioRouteController::make(
    std::unique_ptr<SoundDeviceReading> inspector, std::shared_ptr<SerialQueue> queue,
    bool observesDefaultOutputChanges) {
    std::shared_ptr<DictationAudioRouteController> controller(
        new DictationAudioRouteController(std::move(inspector), std::move(queue)));
    controller->snapshot_ = controller->makeRouteSnapshot();
    if (observesDefaultOutputChanges) {
        const std::weak_ptr<DictationAudioRouteController> weak = controller;
        // Without a server there is nothing to follow; the controller then refreshes only when asked.
        controller->watcher_ = platform::SoundServerWatcher::start("Velloro", [weak] {
            if (const auto strong = weak.lock()) {
                strong->onServerChange();
            }
        });
    }
    controller->refreshRouteCache(false);
    return controller;
}

void DictationAudioRouteController::onServerChange() {
    const std::weak_ptr<DictationAudioRouteController> weak = weak_from_this();
    queue_->async([weak] {
        if (const auto controller = weak.lock()) {
            // A new default input always notifies; anything else only when the input to use changed.
            controller->refreshAndNotify(false, true);
        }
    });
}

void DictationAudioRouteController::refreshAndNotify(bool notifyAlways, bool notifyOnNewDefaultInput) {
    const RouteSnapshot next = makeRouteSnapshot();
    RouteSnapshot previous;
    std::function<void(std::optional<std::uint32_t>)> callback;
    {
        std::lock_guard lock(lock_);
        previous = std::exchange(snapshot_, next);
        callback = onPreferredInputDeviceChangedStorage_;
    }
    const bool notify = notifyAlways || previous.effectiveDictationInput() != next.effectiveDictationInput() ||
                        (notifyOnNewDefaultInput && previous.defaultInputDeviceID != next.defaultInputDeviceID);
    if (notify && callback) {
        callback(next.effectiveDictationInput());
    }
}

AudioRouteClassifier::Classification DictationAudioRouteController::currentOutputRouteClassification() {
    const std::optional<std::uint32_t> output = inspector_->defaultOutputDeviceID();
    if (!output) {
        return {};
    }
    const std::optional<AudioOutputDeviceDescription> description = inspector_->outputDeviceDescription(*output);
    return description ? AudioRouteClassifier::outputRouteClassification(*description)
                       : AudioRouteClassifier::Classification{};
}

DictationAudioRouteController::RouteSnapshot DictationAudioRouteController::makeRouteSnapshot() {
    RouteSnapshot snapshot;
    const AudioRouteClassifier::Classification classification = currentOutputRouteClassification();
    snapshot.outputRouteKind = classification.kind;
    snapshot.outputIsAmbiguousBluetooth = classification.isAmbiguousBluetooth;
    std::optional<std::string> uid;
    {
        std::lock_guard lock(lock_);
        uid = selectedInputDeviceUIDStorage_;
    }
    snapshot.builtInInputDeviceID = inspector_->builtInInputDeviceID();
    snapshot.defaultInputDeviceID = inspector_->defaultInputDeviceID();
    if (uid) {
        snapshot.selectedInputDeviceID = inspector_->inputDeviceID(*uid);
    }
    return snapshot;
}

void DictationAudioRouteController::setSelectedInputDeviceUID(std::optional<std::string> uid) {
    {
        std::lock_guard lock(lock_);
        selectedInputDeviceUIDStorage_ = trimmed(std::move(uid));
    }
    refreshRouteCache(true);
}

std::optional<std::string> DictationAudioRouteController::selectedInputDeviceUID() const {
    std::lock_guard lock(lock_);
    return selectedInputDeviceUIDStorage_;
}

void DictationAudioRouteController::setOnPreferredInputDeviceChanged(std::function<void(std::optional<std::uint32_t>)> callback) {
    std::lock_guard lock(lock_);
    onPreferredInputDeviceChangedStorage_ = std::move(callback);
}

void DictationAudioRouteController::refreshRouteCache(bool notifyEvenIfPreferredUnchanged) {
    const std::weak_ptr<DictationAudioRouteController> weak = weak_from_this();
    queue_->async([weak, notifyEvenIfPreferredUnchanged] {
        if (const auto controller = weak.lock()) {
            controller->refreshAndNotify(notifyEvenIfPreferredUnchanged, false);
        }
    });
}

void DictationAudioRouteController::refreshSynchronously() {
    const auto refresh = [this] {
        const RouteSnapshot next = makeRouteSnapshot();
        std::lock_guard lock(lock_);
        snapshot_ = next;
    };
    if (queue_->isCurrent()) {
        refresh();
    } else {
        queue_->sync(refresh);
    }
}

std::optional<std::uint32_t> DictationAudioRouteController::preferredInputDeviceIDForDictation() {
    refreshSynchronously();
    return cachedPreferredInputDeviceIDForDictation();
}

void DictationAudioRouteController::refreshRouteAfterDictationSession() { refreshSynchronously(); }

MeetingMicRouteDiagnosticsSnapshot DictationAudioRouteController::meetingInputRouteSnapshot() {
    refreshSynchronously();
    RouteSnapshot snapshot;
    std::optional<std::string> uid;
    {
        std::lock_guard lock(lock_);
        snapshot = snapshot_;
        uid = selectedInputDeviceUIDStorage_;
    }
    const std::vector<AudioInputDeviceInfo> devices = inspector_->availableInputDevices();
    MeetingMicRouteDiagnosticsSnapshot result;
    result.outputRouteKind = std::string(text(snapshot.outputRouteKind));
    result.outputIsAmbiguousBluetooth = snapshot.outputIsAmbiguousBluetooth;
    result.selectedInputDeviceUID = uid;
    result.selectedInputDeviceResolved = !uid || snapshot.selectedInputDeviceID.has_value();
    // Unlike dictation, a meeting prefers the built-in microphone whatever the output.
    result.preferredInputDeviceID = snapshot.selectedInputDeviceID ? snapshot.selectedInputDeviceID : snapshot.builtInInputDeviceID;
    result.preferredInputDeviceName = nameOf(devices, result.preferredInputDeviceID);
    result.defaultInputDeviceID = snapshot.defaultInputDeviceID;
    result.defaultInputDeviceName = nameOf(devices, snapshot.defaultInputDeviceID);
    result.builtInInputDeviceID = snapshot.builtInInputDeviceID;
    result.systemDefaultInputIsBuiltIn = snapshot.defaultInputIsBuiltIn();
    return result;
}

std::optional<std::uint32_t> DictationAudioRouteController::cachedPreferredInputDeviceIDForDictation() const {
    std::lock_guard lock(lock_);
    return snapshot_.effectiveDictationInput();
}

AudioOutputRouteKind DictationAudioRouteController::cachedOutputRouteKind() const {
    std::lock_guard lock(lock_);
    return snapshot_.outputRouteKind;
}

bool DictationAudioRouteController::cachedDefaultInputIsBuiltIn() const {
    std::lock_guard lock(lock_);
    return snapshot_.defaultInputIsBuiltIn();
}

std::string DictationAudioRouteController::currentRouteDebugDescription() const {
    RouteSnapshot snapshot;
    {
        std::lock_guard lock(lock_);
        snapshot = snapshot_;
    }
    const std::optional<std::uint32_t> input = snapshot.effectiveDictationInput();
    return "output=" + std::string(text(snapshot.outputRouteKind)) +
           " preferredInput=" + (input ? std::to_string(*input) : std::string("default")) +
           " defaultInputBuiltIn=" + (snapshot.defaultInputIsBuiltIn() ? "true" : "false");
}

std::vector<AudioInputDeviceInfo> DictationAudioRouteController::availableInputDevices() {
    return inspector_->availableInputDevices();
}

std::optional<std::uint32_t> DictationAudioRouteController::currentDefaultInputDeviceID() {
    return inspector_->defaultInputDeviceID();
}

bool DictationAudioRouteController::setDefaultInputDevice(std::uint32_t deviceID) {
    if (!inspector_->setDefaultInputDevice(deviceID)) {
        return false;
    }
    refreshRouteCache(false);
    return true;
}

}  // namespace tandrel
