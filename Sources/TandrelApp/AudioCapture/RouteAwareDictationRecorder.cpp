#include "TandrelApp/AudioCapture/RouteAwareDictationRecorder.hpp"

#include <string>
#include <utility>

#include "TandrelApp/AudioCapture/AppScopedDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/AudioCapture/FallbackStreamingDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/RecorderTypeName.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"

namespace tandrel {

namespace {

std::shared_ptr<DictationAudioRecording> makeStack(TemporaryArtifactManager& temporaryArtifacts) {
    auto queue = [](const char* label) { return std::make_shared<SerialQueue>(label); };
    auto prepareQueue = queue("com.pavik.tandrel-scoped-dictation-recorder-prepare");
    auto childQueue = queue("com.pavik.tandrel-scoped-dictation-recorder-child");
    auto callbackQueue = queue("com.pavik.tandrel-scoped-dictation-recorder-callbacks");
    constexpr auto category = TemporaryArtifactCategory::appScopedMicrophone;
    auto recorder = std::make_unique<FallbackStreamingDictationRecorder>(
        std::make_unique<AudioQueueInputRecorder>(temporaryArtifacts, category),
        std::make_unique<StreamingMicRecorder>(temporaryArtifacts, category));
    return AppScopedDictationRecorder::make(std::move(recorder), std::move(prepareQueue), std::move(childQueue),
                                            std::move(callbackQueue));
}

}  // namespace

std::string_view RouteAwareDictationRecorder::routeToken(ActiveRecorderKind kind) {
    return kind == ActiveRecorderKind::systemDefault ? "system_default" : "app_scoped";
}

std::shared_ptr<RouteAwareDictationRecorder> RouteAwareDictationRecorder::make(TemporaryArtifactManager& temporaryArtifacts,
                                                                               std::shared_ptr<SerialQueue> lifecycleQueue) {
    return make(makeStack(temporaryArtifacts), makeStack(temporaryArtifacts), std::move(lifecycleQueue));
}

std::shared_ptr<RouteAwareDictationRecorder> RouteAwareDictationRecorder::make(
    std::shared_ptr<DictationAudioRecording> systemDefaultRecorder, std::shared_ptr<DictationAudioRecording> appScopedRecorder,
    std::shared_ptr<SerialQueue> lifecycleQueue) {
    std::shared_ptr<RouteAwareDictationRecorder> result(new RouteAwareDictationRecorder(
        std::move(systemDefaultRecorder), std::move(appScopedRecorder), std::move(lifecycleQueue)));
    result->wireCallbacks(*result->systemDefaultRecorder_, ActiveRecorderKind::systemDefault);
    result->wireCallbacks(*result->appScopedRecorder_, ActiveRecorderKind::appScoped);
    return result;
}

RouteAwareDictationRecorder::RouteAwareDictationRecorder(std::shared_ptr<DictationAudioRecording> systemDefaultRecorder,
                                                         std::shared_ptr<DictationAudioRecording> appScopedRecorder,
                                                         std::shared_ptr<SerialQueue> lifecycleQueue)
    : systemDefaultRecorder_(std::move(systemDefaultRecorder)),
      appScopedRecorder_(std::move(appScopedRecorder)),
      lifecycleQueue_(std::move(lifecycleQueue)) {}

// The stacks' forwarders hold only a weak reference: once this object is gone they do nothing.
RouteAwareDictationRecorder::~RouteAwareDictationRecorder() = default;

DictationAudioRecording& RouteAwareDictationRecorder::recorder(ActiveRecorderKind kind) const {
    return kind == ActiveRecorderKind::systemDefault ? *systemDefaultRecorder_ : *appScopedRecorder_;
}

bool RouteAwareDictationRecorder::isSelected(ActiveRecorderKind kind) const {
    std::lock_guard guard(lock_);
    return activeRecorderKindStorage_ == kind;
}

RouteAwareDictationRecorder::ActiveRecorderKind RouteAwareDictationRecorder::activeRecorderKind() const {
    std::lock_guard guard(lock_);
    return activeRecorderKindStorage_;
}

void RouteAwareDictationRecorder::wireCallbacks(DictationAudioRecording& stack, ActiveRecorderKind kind) {
    const std::weak_ptr<RouteAwareDictationRecorder> weak = weak_from_this();
    // The owner's callback `member`, when this recorder is still there and `kind` is in use.
    const auto ownerCallback = [weak, kind]<typename Callback>(Callback DictationAudioRecording::*member) -> Callback {
        const auto strong = weak.lock();
        if (!strong || !strong->isSelected(kind)) {
            return {};
        }
        return (*strong).*member;
    };
    stack.onFirstCapturedAudioBuffer = [ownerCallback](Date at) {
        if (const auto callback = ownerCallback(&DictationAudioRecording::onFirstCapturedAudioBuffer)) {
            callback(at);
        }
    };
    stack.onFirstSpeechDetected = [ownerCallback](Date at) {
        if (const auto callback = ownerCallback(&DictationAudioRecording::onFirstSpeechDetected)) {
            callback(at);
        }
    };
    stack.onNoAudioTimeout = [ownerCallback](Date at) {
        if (const auto callback = ownerCallback(&DictationAudioRecording::onNoAudioTimeout)) {
            callback(at);
        }
    };
    stack.onRecordingFailed = [ownerCallback](const Error& error, const UUID& recording) {
        if (const auto callback = ownerCallback(&DictationAudioRecording::onRecordingFailed)) {
            callback(error, recording);
        }
    };
    stack.onLatencyEvent = [ownerCallback](std::string_view event, Date at) {
        if (const auto callback = ownerCallback(&DictationAudioRecording::onLatencyEvent)) {
            callback(event, at);
        }
    };
}

DictationAudioRecording& RouteAwareDictationRecorder::selectRecorder(std::optional<std::uint32_t> id) {
    const ActiveRecorderKind kind = id ? ActiveRecorderKind::appScoped : ActiveRecorderKind::systemDefault;
    DictationAudioRecording* previous = nullptr;
    bool keepsWarm = false;
    {
        std::lock_guard guard(lock_);
        if (kind != activeRecorderKindStorage_) {
            previous = &recorder(activeRecorderKindStorage_);
        }
        preferredInputDeviceIDStorage_ = id;
        activeRecorderKindStorage_ = kind;
        keepsWarm = keepsAudioGraphWarmStorage_;
    }
    DictationAudioRecording& chosen = recorder(kind);
    chosen.setPreferredInputDeviceID(id);
    chosen.setKeepsAudioGraphWarm(keepsWarm);
    if (onLatencyEvent) {
        onLatencyEvent("recorder_selected route=" + std::string(routeToken(kind)) + " recorder=" + recorderTypeName(chosen) +
                           " preferredInput=" + (id ? std::to_string(*id) : std::string("default")),
                       currentSystemDate());
    }
    if (previous != nullptr) {
        previous->cancel();
    }
    return chosen;
}

void RouteAwareDictationRecorder::setPreferredInputDeviceID(std::optional<std::uint32_t> id) {
    lifecycleQueue_->sync([&] {
        ActiveRecorderKind kind{};
        {
            std::lock_guard guard(lock_);
            preferredInputDeviceIDStorage_ = id;
            kind = activeRecorderKindStorage_;
        }
        recorder(kind).setPreferredInputDeviceID(id);
    });
}

std::optional<std::uint32_t> RouteAwareDictationRecorder::preferredInputDeviceID() const {
    std::lock_guard guard(lock_);
    return preferredInputDeviceIDStorage_;
}

void RouteAwareDictationRecorder::setKeepsAudioGraphWarm(bool keepsWarm) {
    lifecycleQueue_->sync([&] {
        {
            std::lock_guard guard(lock_);
            keepsAudioGraphWarmStorage_ = keepsWarm;
        }
        systemDefaultRecorder_->setKeepsAudioGraphWarm(keepsWarm);
        appScopedRecorder_->setKeepsAudioGraphWarm(keepsWarm);
    });
}

bool RouteAwareDictationRecorder::keepsAudioGraphWarm() const {
    std::lock_guard guard(lock_);
    return keepsAudioGraphWarmStorage_;
}

void RouteAwareDictationRecorder::beginExplicitWarmup(std::optional<std::uint32_t> id) {
    lifecycleQueue_->sync([&] { selectRecorder(id).beginExplicitWarmup(id); });
}

void RouteAwareDictationRecorder::warmUp(std::optional<std::uint32_t> id) {
    lifecycleQueue_->sync([&] { selectRecorder(id).warmUp(id); });
}

void RouteAwareDictationRecorder::activateWarmEngine(std::optional<std::uint32_t> id) {
    lifecycleQueue_->sync([&] { selectRecorder(id).activateWarmEngine(id); });
}

void RouteAwareDictationRecorder::coolDown() {
    lifecycleQueue_->sync([&] {
        systemDefaultRecorder_->coolDown();
        appScopedRecorder_->coolDown();
    });
}

UUID RouteAwareDictationRecorder::start() {
    return lifecycleQueue_->sync([&] {
        std::optional<std::uint32_t> id;
        {
            std::lock_guard guard(lock_);
            id = preferredInputDeviceIDStorage_;
        }
        return selectRecorder(id).start();
    });
}

std::optional<std::filesystem::path> RouteAwareDictationRecorder::stop() {
    return lifecycleQueue_->sync([&] {
        ActiveRecorderKind kind{};
        {
            std::lock_guard guard(lock_);
            kind = activeRecorderKindStorage_;
        }
        const ActiveRecorderKind other =
            kind == ActiveRecorderKind::systemDefault ? ActiveRecorderKind::appScoped : ActiveRecorderKind::systemDefault;
        std::optional<std::filesystem::path> file = recorder(kind).stop();
        recorder(other).cancel();
        return file;
    });
}

void RouteAwareDictationRecorder::cancel() {
    lifecycleQueue_->sync([&] {
        systemDefaultRecorder_->cancel();
        appScopedRecorder_->cancel();
    });
}

float RouteAwareDictationRecorder::currentPower() const {
    ActiveRecorderKind kind{};
    {
        std::lock_guard guard(lock_);
        kind = activeRecorderKindStorage_;
    }
    return recorder(kind).currentPower();
}

}  // namespace tandrel
