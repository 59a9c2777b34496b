#include "TandrelApp/AudioCapture/FallbackStreamingDictationRecorder.hpp"

#include <utility>

#include "TandrelApp/AudioCapture/RecorderTypeName.hpp"

namespace tandrel {

// What the children's callbacks reach. The slot is atomic rather than guarded by lock_: a child
// may deliver audio on a thread that its own prepare() joins while lock_ is held.
struct FallbackStreamingDictationRecorder::Relay {
    explicit Relay(FallbackStreamingDictationRecorder* recorder) : owner(recorder) {}

    std::atomic<ActiveRecorder> active{ActiveRecorder::primary};
    std::mutex lock;  // guards owner, cleared when the recorder goes
    FallbackStreamingDictationRecorder* owner;

    // The owner's callback picked by `member`, when the recorder is still there and, unless
    // `anySlot`, `slot` is in use.
    template <typename Callback>
    Callback callback(Callback StreamingDictationRecording::*member, ActiveRecorder slot, bool anySlot) {
        std::lock_guard guard(lock);
        if (owner == nullptr || (!anySlot && active.load() != slot)) {
            return {};
        }
        return owner->*member;
    }
};

std::string_view FallbackStreamingDictationRecorder::slotToken(ActiveRecorder slot) {
    return slot == ActiveRecorder::primary ? "primary" : "fallback";
}

FallbackStreamingDictationRecorder::FallbackStreamingDictationRecorder(std::unique_ptr<StreamingDictationRecording> primary,
                                                                       std::unique_ptr<StreamingDictationRecording> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)), relay_(std::make_shared<Relay>(this)) {
    wireCallbacks(ActiveRecorder::primary);
    wireCallbacks(ActiveRecorder::fallback);
}

FallbackStreamingDictationRecorder::~FallbackStreamingDictationRecorder() {
    {
        std::lock_guard guard(relay_->lock);
        relay_->owner = nullptr;
    }
    primary_->cancel();
    fallback_->cancel();
}

StreamingDictationRecording& FallbackStreamingDictationRecorder::recorder(ActiveRecorder slot) const {
    return slot == ActiveRecorder::primary ? *primary_ : *fallback_;
}

FallbackStreamingDictationRecorder::ActiveRecorder FallbackStreamingDictationRecorder::activeRecorder() const {
    return relay_->active.load();
}

// Only for a child that is cancelled or not yet used: no thread of it reads its callbacks then.
void FallbackStreamingDictationRecorder::wireCallbacks(ActiveRecorder slot) {
    {
        StreamingDictationRecording& child = recorder(slot);
        const std::weak_ptr<Relay> weak = relay_;
        child.onAudioBuffer = [weak, slot](const std::vector<float>& samples) {
            if (const auto relay = weak.lock()) {
                if (const auto callback = relay->callback(&StreamingDictationRecording::onAudioBuffer, slot, false)) {
                    callback(samples);
                }
            }
        };
        child.onRecordingFailed = [weak, slot](const Error& error) {
            if (const auto relay = weak.lock()) {
                if (const auto callback = relay->callback(&StreamingDictationRecording::onRecordingFailed, slot, false)) {
                    callback(error);
                }
            }
        };
        child.onLatencyEvent = [weak, slot](std::string_view event, Date at) {
            if (const auto relay = weak.lock()) {
                if (const auto callback = relay->callback(&StreamingDictationRecording::onLatencyEvent, slot, true)) {
                    callback(event, at);
                }
            }
        };
    }
}

void FallbackStreamingDictationRecorder::emit(std::string_view event) {
    if (onLatencyEvent) {
        onLatencyEvent(event, currentSystemDate());
    }
}

void FallbackStreamingDictationRecorder::emitRecorderSelection(ActiveRecorder slot, const StreamingDictationRecording& chosen) {
    if (!onLatencyEvent) {
        return;
    }
    const std::string preferred = preferredInputDeviceID ? std::to_string(*preferredInputDeviceID) : "default";
    emit("streaming_recorder_selected slot=" + std::string(slotToken(slot)) + " recorder=" + recorderTypeName(chosen) +
         " preferredInput=" + preferred);
}

void FallbackStreamingDictationRecorder::prepare() {
    std::lock_guard guard(lock_);
    primary_->preferredInputDeviceID = preferredInputDeviceID;
    try {
        primary_->prepare();
    } catch (...) {
        emit("streaming_recorder_primary_prepare_failed");
        primary_->cancel();
        wireCallbacks(ActiveRecorder::primary);
        try {
            prepareFallbackLocked();
        } catch (...) {
            failWithFallback();
            throw;
        }
        return;
    }
    relay_->active = ActiveRecorder::primary;
    emitRecorderSelection(ActiveRecorder::primary, *primary_);
}

void FallbackStreamingDictationRecorder::prepareFallbackLocked() {
    fallback_->preferredInputDeviceID = preferredInputDeviceID;
    emit("streaming_recorder_fallback_prepare_begin");
    fallback_->prepare();
    relay_->active = ActiveRecorder::fallback;
    emitRecorderSelection(ActiveRecorder::fallback, *fallback_);
    emit("streaming_recorder_fallback_prepare_end");
}

void FallbackStreamingDictationRecorder::failWithFallback() {
    fallback_->cancel();
    wireCallbacks(ActiveRecorder::fallback);
}

void FallbackStreamingDictationRecorder::start() {
    std::lock_guard guard(lock_);
    if (relay_->active.load() == ActiveRecorder::fallback) {
        fallback_->preferredInputDeviceID = preferredInputDeviceID;
        try {
            fallback_->start();
        } catch (...) {
            failWithFallback();
            throw;
        }
        return;
    }
    primary_->preferredInputDeviceID = preferredInputDeviceID;
    try {
        primary_->start();
        return;
    } catch (...) {
        // The primary's error is dropped once the fallback runs.
    }
    emit("streaming_recorder_primary_start_failed");
    primary_->cancel();
    wireCallbacks(ActiveRecorder::primary);
    try {
        prepareFallbackLocked();
        fallback_->start();
    } catch (...) {
        failWithFallback();
        throw;
    }
}

std::optional<std::filesystem::path> FallbackStreamingDictationRecorder::stop() {
    const ActiveRecorder active = relay_->active.load();
    const ActiveRecorder other = active == ActiveRecorder::primary ? ActiveRecorder::fallback : ActiveRecorder::primary;
    std::optional<std::filesystem::path> file = recorder(active).stop();
    recorder(other).cancel();
    wireCallbacks(other);
    return file;
}

void FallbackStreamingDictationRecorder::cancel() {
    relay_->active = ActiveRecorder::primary;
    primary_->cancel();
    fallback_->cancel();
    wireCallbacks(ActiveRecorder::primary);
    wireCallbacks(ActiveRecorder::fallback);
}

void FallbackStreamingDictationRecorder::pause() { recorder(relay_->active.load()).pause(); }

void FallbackStreamingDictationRecorder::resume() { recorder(relay_->active.load()).resume(); }

float FallbackStreamingDictationRecorder::currentPower() const { return recorder(relay_->active.load()).currentPower(); }

std::optional<std::filesystem::path> FallbackStreamingDictationRecorder::activeMeetingMediaFileURL() const {
    const auto* provider = dynamic_cast<const ActiveMeetingMediaFileProviding*>(&recorder(relay_->active.load()));
    return provider != nullptr ? provider->activeMeetingMediaFileURL() : std::nullopt;
}

}  // namespace tandrel
