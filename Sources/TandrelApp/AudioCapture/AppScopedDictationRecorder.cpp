#include "TandrelApp/AudioCapture/AppScopedDictationRecorder.hpp"

#include <chrono>
#include <exception>

#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

const char* message(AppScopedDictationRecorderError::Code code) {
    return code == AppScopedDictationRecorderError::Code::startCancelled
               ? "Dictation recording was cancelled before microphone startup finished"
               : "Dictation microphone preparation was cancelled";
}

std::exception_ptr preparationCancelled() {
    return std::make_exception_ptr(AppScopedDictationRecorderError(AppScopedDictationRecorderError::Code::preparationCancelled));
}

}  // namespace

AppScopedDictationRecorderError::AppScopedDictationRecorderError(Code code)
    : Error(kDomain, static_cast<std::int64_t>(code), message(code)) {}

// One background warm-up and its outcome; waiters block until the outcome is set.
struct AppScopedDictationRecorder::Preparation {
    Preparation(std::optional<std::uint32_t> device, std::uint64_t createdGeneration)
        : inputDeviceID(device), generation(createdGeneration) {}

    // Sets the outcome (a null failure is success) the first time only; says whether it did.
    bool complete(std::exception_ptr outcome) {
        std::lock_guard guard(lock);
        if (completed) {
            return false;
        }
        completed = true;
        failure = std::move(outcome);
        done.notify_all();
        return true;
    }
    void cancel() {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        complete(preparationCancelled());
    }
    void wait() {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return completed; });
    }
    bool isCancelled() {
        std::lock_guard guard(lock);
        return cancelled;
    }
    // Running or succeeded.
    bool mayBeReused() {
        std::lock_guard guard(lock);
        return !completed || !failure;
    }
    std::exception_ptr failureIfAny() {
        std::lock_guard guard(lock);
        return failure;
    }

    const std::optional<std::uint32_t> inputDeviceID;
    const std::uint64_t generation;
    std::mutex lock;
    std::condition_variable done;
    bool completed = false;
    bool cancelled = false;
    std::exception_ptr failure;
};

AppScopedDictationRecorder::AppScopedDictationRecorder(std::unique_ptr<StreamingDictationRecording> recorder,
                                                       std::shared_ptr<SerialQueue> prepareQueue,
                                                       std::shared_ptr<SerialQueue> recorderQueue,
                                                       std::shared_ptr<SerialQueue> callbackQueue)
    : recorder_(std::move(recorder)),
      prepareQueue_(std::move(prepareQueue)),
      recorderQueue_(std::move(recorderQueue)),
      callbackQueue_(std::move(callbackQueue)) {}

std::shared_ptr<AppScopedDictationRecorder> AppScopedDictationRecorder::make(
    std::unique_ptr<StreamingDictationRecording> recorder, std::shared_ptr<SerialQueue> prepareQueue,
    std::shared_ptr<SerialQueue> recorderQueue, std::shared_ptr<SerialQueue> callbackQueue) {
    std::shared_ptr<AppScopedDictationRecorder> result(new AppScopedDictationRecorder(
        std::move(recorder), std::move(prepareQueue), std::move(recorderQueue), std::move(callbackQueue)));
    const std::weak_ptr<AppScopedDictationRecorder> weak = result;
    result->recorder_->onLatencyEvent = [weak](std::string_view event, Date at) {
        if (const auto strong = weak.lock(); strong && strong->onLatencyEvent) {
            strong->onLatencyEvent(event, at);
        }
    };
    return result;
}

AppScopedDictationRecorder::~AppScopedDictationRecorder() {
    // The child goes with this object; nothing of ours may be reached from its threads any more.
    {
        std::lock_guard lock(lock_);
        ++noAudioTimeoutToken_;
        activeRecordingID_.reset();
        if (explicitPreparation_) {
            explicitPreparation_->cancel();
            explicitPreparation_.reset();
        }
        ++lifecycleGeneration_;
    }
    recorderQueue_->sync([this] {
        recorder_->cancel();
        recorder_->onAudioBuffer = nullptr;
        recorder_->onRecordingFailed = nullptr;
        recorder_->onLatencyEvent = nullptr;
    });
}

void AppScopedDictationRecorder::emit(std::string_view event) {
    if (onLatencyEvent) {
        onLatencyEvent(event, currentSystemDate());
    }
}

void AppScopedDictationRecorder::cancelChild() {
    recorderQueue_->sync([this] { recorder_->cancel(); });
}

void AppScopedDictationRecorder::setPreferredInputDeviceID(std::optional<std::uint32_t> id) {
    {
        std::lock_guard lock(lock_);
        preferredInputDeviceID_ = id;
    }
    recorderQueue_->sync([this, id] { recorder_->preferredInputDeviceID = id; });
}

std::optional<std::uint32_t> AppScopedDictationRecorder::preferredInputDeviceID() const {
    std::lock_guard lock(lock_);
    return preferredInputDeviceID_;
}

void AppScopedDictationRecorder::setKeepsAudioGraphWarm(bool keepsWarm) {
    std::lock_guard lock(lock_);
    keepsAudioGraphWarm_ = keepsWarm;
}

bool AppScopedDictationRecorder::keepsAudioGraphWarm() const {
    std::lock_guard lock(lock_);
    return keepsAudioGraphWarm_;
}

void AppScopedDictationRecorder::beginExplicitWarmup(std::optional<std::uint32_t> id) {
    bool cancelChildFirst = false;
    std::shared_ptr<Preparation> preparation;
    {
        std::lock_guard lock(lock_);
        const std::shared_ptr<Preparation> existing = explicitPreparation_;
        if (existing && existing->inputDeviceID == id && !existing->isCancelled()) {
            if (existing->mayBeReused()) {
                emit("app_scoped_explicit_prepare_reused");
                return;
            }
            explicitPreparation_.reset();
            ++lifecycleGeneration_;
            cancelChildFirst = true;
        }
        if (activeRecordingID_) {
            preparation = nullptr;
        } else {
            ++lifecycleGeneration_;
            preparation = std::make_shared<Preparation>(id, lifecycleGeneration_);
            explicitPreparation_ = preparation;
        }
    }
    if (cancelChildFirst) {
        cancelChild();
    }
    if (!preparation) {
        return;
    }
    emit("app_scoped_explicit_prepare_begin");
    const std::weak_ptr<AppScopedDictationRecorder> weak = weak_from_this();
    prepareQueue_->async([weak, preparation] {
        if (const auto strong = weak.lock()) {
            strong->runWarmup(preparation);
        } else {
            preparation->complete(nullptr);
        }
    });
}

void AppScopedDictationRecorder::runWarmup(const std::shared_ptr<Preparation>& preparation) {
    bool touchedChild = false;
    std::exception_ptr outcome;
    recorderQueue_->sync([&] {
        bool current = false;
        {
            std::lock_guard lock(lock_);
            current = explicitPreparation_ == preparation && preparation->generation == lifecycleGeneration_ &&
                      !preparation->isCancelled();
        }
        if (!current) {
            outcome = preparationCancelled();
            return;
        }
        touchedChild = true;
        try {
            recorder_->preferredInputDeviceID = preparation->inputDeviceID;
            recorder_->prepare();
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    const char* token = nullptr;
    bool cancelAfter = false;
    {
        std::lock_guard lock(lock_);
        const bool current = explicitPreparation_ == preparation && preparation->generation == lifecycleGeneration_ &&
                             !preparation->isCancelled();
        if (current) {
            preparation->complete(outcome);
            if (!outcome) {
                token = "app_scoped_explicit_prepare_end";
            } else {
                token = "app_scoped_explicit_prepare_failed";
                if (!activeRecordingID_) {
                    explicitPreparation_.reset();
                    ++lifecycleGeneration_;
                    cancelAfter = true;
                }
            }
        } else {
            preparation->complete(preparationCancelled());
            cancelAfter = !activeRecordingID_ && touchedChild;
            token = outcome ? "app_scoped_explicit_prepare_failed" : "app_scoped_explicit_prepare_cancelled";
        }
    }
    if (cancelAfter) {
        cancelChild();
    }
    emit(token);
}

void AppScopedDictationRecorder::warmUp(std::optional<std::uint32_t> id) {
    recorderQueue_->sync([this, id] {
        recorder_->preferredInputDeviceID = id;
        recorder_->prepare();
    });
    Log::dictationEngineRecorder().publicNotice("warmed_preferredinput");
}

void AppScopedDictationRecorder::activateWarmEngine(std::optional<std::uint32_t> id) {
    recorderQueue_->sync([this, id] {
        recorder_->preferredInputDeviceID = id;
        recorder_->prepare();
    });
    Log::dictationEngineRecorder().publicNotice("activated_preferredinput");
}

void AppScopedDictationRecorder::coolDown() {
    {
        std::lock_guard lock(lock_);
        if (activeRecordingID_) {
            return;
        }
        if (explicitPreparation_) {
            explicitPreparation_->cancel();
            explicitPreparation_.reset();
        }
        ++lifecycleGeneration_;
    }
    cancelChild();
}

UUID AppScopedDictationRecorder::start() {
    UUID recording;
    std::uint64_t generation = 0;
    std::shared_ptr<Preparation> preparation;
    {
        std::lock_guard lock(lock_);
        if (activeRecordingID_) {
            return *activeRecordingID_;
        }
        hasReceivedFirstAudioBuffer_ = false;
        hasDetectedSpeech_ = false;
        hasReportedNoAudioTimeout_ = false;
        const std::weak_ptr<AppScopedDictationRecorder> weak = weak_from_this();
        // Set while no recording runs, so the child's threads do not read them meanwhile; the
        // recorder queue is not entered under the lock.
        recorder_->onAudioBuffer = [weak](const std::vector<float>& samples) {
            if (const auto strong = weak.lock()) {
                strong->watchBuffer(samples);
            }
        };
        recorder_->onRecordingFailed = [weak](const Error& error) {
            if (const auto strong = weak.lock()) {
                strong->forwardFailure(error);
            }
        };
        recording = UUID::random();
        activeRecordingID_ = recording;
        generation = lifecycleGeneration_;
        preparation = explicitPreparation_;
    }
    const auto abandon = [&] {
        if (clearRecordingIfStill(recording)) {
            cancelChild();
        }
    };
    try {
        awaitPreparation(preparation);
    } catch (...) {
        abandon();
        throw;
    }
    recorderQueue_->sync([&] { startChild(recording, generation); });
    return recording;
}

void AppScopedDictationRecorder::awaitPreparation(const std::shared_ptr<Preparation>& preparation) {
    if (!preparation) {
        return;
    }
    emit("app_scoped_explicit_prepare_wait_begin");
    preparation->wait();
    emit("app_scoped_explicit_prepare_wait_end");
    std::lock_guard lock(lock_);
    if (explicitPreparation_ != preparation || preparation->generation != lifecycleGeneration_ || preparation->isCancelled()) {
        std::rethrow_exception(preparationCancelled());
    }
    if (const std::exception_ptr failure = preparation->failureIfAny()) {
        explicitPreparation_.reset();
        ++lifecycleGeneration_;
        std::rethrow_exception(failure);
    }
}

// On the recorder queue.
void AppScopedDictationRecorder::startChild(const UUID& recording, std::uint64_t generation) {
    const auto stillCurrent = [&] {
        std::lock_guard lock(lock_);
        return activeRecordingID_ == recording && lifecycleGeneration_ == generation;
    };
    if (!stillCurrent()) {
        if (clearRecordingIfStill(recording)) {
            recorder_->cancel();
        }
        throw AppScopedDictationRecorderError(AppScopedDictationRecorderError::Code::startCancelled);
    }
    try {
        recorder_->start();
    } catch (...) {
        if (clearRecordingIfStill(recording)) {
            recorder_->cancel();
        }
        throw;
    }
    {
        std::lock_guard lock(lock_);
        if (activeRecordingID_ == recording && lifecycleGeneration_ == generation) {
            scheduleNoAudioTimeoutLocked();
            return;
        }
    }
    bool idle = false;
    {
        std::lock_guard lock(lock_);
        idle = !activeRecordingID_;
    }
    if (idle) {
        recorder_->cancel();  // a newer recording would keep the child running
    }
    throw AppScopedDictationRecorderError(AppScopedDictationRecorderError::Code::startCancelled);
}

bool AppScopedDictationRecorder::clearRecordingIfStill(const UUID& recording) {
    std::lock_guard lock(lock_);
    if (activeRecordingID_ == recording) {
        activeRecordingID_.reset();
        return true;
    }
    return false;
}

void AppScopedDictationRecorder::scheduleNoAudioTimeoutLocked() {
    const std::uint64_t token = ++noAudioTimeoutToken_;
    const std::weak_ptr<AppScopedDictationRecorder> weak = weak_from_this();
    callbackQueue_->asyncAfter(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(noAudioTimeoutSeconds)),
                               [weak, token] {
                                   const auto strong = weak.lock();
                                   if (!strong) {
                                       return;
                                   }
                                   std::function<void(Date)> callback;
                                   {
                                       std::lock_guard lock(strong->lock_);
                                       if (token != strong->noAudioTimeoutToken_ || !strong->activeRecordingID_ ||
                                           strong->hasDetectedSpeech_ || strong->hasReportedNoAudioTimeout_) {
                                           return;
                                       }
                                       strong->hasReportedNoAudioTimeout_ = true;
                                       callback = strong->onNoAudioTimeout;
                                   }
                                   if (callback) {
                                       callback(currentSystemDate());
                                   }
                               });
}

float AppScopedDictationRecorder::bufferLevelDB(const std::vector<float>& samples) {
    return AudioQueueInputRecorder::powerDB(samples);
}

// On the child's processing thread.
void AppScopedDictationRecorder::watchBuffer(const std::vector<float>& samples) {
    bool firstBuffer = false;
    bool firstSpeech = false;
    {
        std::lock_guard lock(lock_);
        if (!hasReceivedFirstAudioBuffer_ && !samples.empty()) {
            hasReceivedFirstAudioBuffer_ = true;
            firstBuffer = true;
        }
        if (bufferLevelDB(samples) >= speechLevelDB && !hasDetectedSpeech_) {
            hasDetectedSpeech_ = true;
            firstSpeech = true;
        }
    }
    if (firstBuffer && onFirstCapturedAudioBuffer) {
        onFirstCapturedAudioBuffer(currentSystemDate());
    }
    if (firstSpeech && onFirstSpeechDetected) {
        onFirstSpeechDetected(currentSystemDate());
    }
}

void AppScopedDictationRecorder::forwardFailure(const Error& error) {
    std::optional<UUID> recording;
    {
        std::lock_guard lock(lock_);
        recording = activeRecordingID_;
    }
    if (recording && onRecordingFailed) {
        onRecordingFailed(error, *recording);
    }
}

std::optional<std::filesystem::path> AppScopedDictationRecorder::stop() {
    {
        std::lock_guard lock(lock_);
        ++noAudioTimeoutToken_;
        activeRecordingID_.reset();
        explicitPreparation_.reset();
        ++lifecycleGeneration_;
    }
    return recorderQueue_->sync([this] {
        std::optional<std::filesystem::path> file = recorder_->stop();
        recorder_->cancel();  // releases the capture; the finished file stays
        return file;
    });
}

void AppScopedDictationRecorder::cancel() {
    {
        std::lock_guard lock(lock_);
        ++noAudioTimeoutToken_;
        activeRecordingID_.reset();
        if (explicitPreparation_) {
            explicitPreparation_->cancel();
            explicitPreparation_.reset();
        }
        ++lifecycleGeneration_;
    }
    cancelChild();
}

float AppScopedDictationRecorder::currentPower() const { return recorder_->currentPower(); }

}  // namespace tandrel
