#include "TandrelApp/AudioCapture/MicrophoneRecorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Code = MicrophoneRecorderError::Code;

const char* message(Code code) {
    switch (code) {
        case Code::noRecorder: return "No audio recorder available";
        case Code::startFailed: return "Microphone recorder failed to start";
        case Code::selectInputFailed: return "Could not select preferred microphone";
        case Code::inputChangeWhileRecording: return "Cannot change microphone input while recording";
        case Code::stoppedUnexpectedly: return "Microphone recording stopped unexpectedly";
        case Code::prepareFailed: return "Microphone recorder failed to prepare";
    }
    return "Microphone recorder failed";
}

Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

MicrophoneRecorderError::MicrophoneRecorderError(Code code, const std::string& cause)
    : Error(kDomain, static_cast<std::int64_t>(code), cause.empty() ? message(code) : std::string(message(code)) + ": " + cause) {}

// The default input switched to the preferred microphone, and the way back to the one before.
class MicrophoneRecorder::DefaultInputOverride {
public:
    // Throws MicrophoneRecorderError(selectInputFailed) when the server does not switch.
    DefaultInputOverride(DictationAudioRouteController& routes, std::uint32_t device) : routes_(routes), preferredDeviceID(device) {
        const std::optional<std::uint32_t> current = routes_.currentDefaultInputDeviceID();
        if (current && *current != 0) {
            previousDeviceID = current;
            if (*current == device) {
                return;  // already the default: nothing to switch, nothing to put back
            }
        }
        if (!routes_.setDefaultInputDevice(device)) {
            throw MicrophoneRecorderError(Code::selectInputFailed);
        }
        didApply = true;
        Log::micRecorder().publicNotice("selected_default_input");
    }
    ~DefaultInputOverride() { restore(); }
    DefaultInputOverride(const DefaultInputOverride&) = delete;
    DefaultInputOverride& operator=(const DefaultInputOverride&) = delete;

    // Puts the earlier default back, at most once.
    void restore() {
        if (!didApply || !previousDeviceID) {
            return;
        }
        didApply = false;
        if (routes_.setDefaultInputDevice(*previousDeviceID)) {
            Log::micRecorder().publicNotice("restored_default_input");
        } else {
            Log::micRecorder().publicError("restore_default_input_failed");
        }
    }

    DictationAudioRouteController& routes_;
    const std::uint32_t preferredDeviceID;
    std::optional<std::uint32_t> previousDeviceID;
    bool didApply = false;
};

// Declared before an operation's lock guard, it destroys the recorders retired meanwhile once the
// guard has released the lock.
struct MicrophoneRecorder::RetiredRecorders {
    explicit RetiredRecorders(MicrophoneRecorder& recorder) : owner(recorder) {}
    ~RetiredRecorders() {
        std::vector<std::unique_ptr<AudioQueueInputRecorder>> done;
        std::lock_guard guard(owner.lock_);
        done.swap(owner.retired_);
        // `done` goes after `guard`: the recorders are destroyed without the lock.
    }
    MicrophoneRecorder& owner;
};

std::shared_ptr<MicrophoneRecorder> MicrophoneRecorder::make(TemporaryArtifactManager& temporaryArtifacts,
                                                             std::shared_ptr<DictationAudioRouteController> routes) {
    return std::shared_ptr<MicrophoneRecorder>(new MicrophoneRecorder(temporaryArtifacts, std::move(routes)));
}

MicrophoneRecorder::MicrophoneRecorder(TemporaryArtifactManager& temporaryArtifacts,
                                       std::shared_ptr<DictationAudioRouteController> routes)
    : temporaryArtifacts_(temporaryArtifacts),
      routes_(std::move(routes)),
      callbackQueue_(std::make_shared<SerialQueue>("com.pavik.tandrel.microphone-recorder-callbacks")) {}

MicrophoneRecorder::~MicrophoneRecorder() { cancel(); }

void MicrophoneRecorder::setPreferredInputDeviceID(std::optional<std::uint32_t> id) {
    std::lock_guard guard(lock_);
    preferredInputDeviceID_ = id;
}

std::optional<std::uint32_t> MicrophoneRecorder::preferredInputDeviceID() const {
    std::lock_guard guard(lock_);
    return preferredInputDeviceID_;
}

void MicrophoneRecorder::setKeepsAudioGraphWarm(bool keepsWarm) {
    std::lock_guard guard(lock_);
    keepsAudioGraphWarm_ = keepsWarm;
}

bool MicrophoneRecorder::keepsAudioGraphWarm() const {
    std::lock_guard guard(lock_);
    return keepsAudioGraphWarm_;
}

void MicrophoneRecorder::prepare() {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    prepareLocked();
}

void MicrophoneRecorder::prepareLocked() {
    if (recorder_ && preparedInputDeviceID_ == preferredInputDeviceID_) {
        return;
    }
    if (recorder_) {
        if (isRecording_) {
            throw MicrophoneRecorderError(Code::inputChangeWhileRecording);
        }
        cleanupPreparedRecording(true);
        restorePreferredInputIfNeeded();
    }
    if (preferredInputDeviceID_ &&
        !(activeInputOverride_ && activeInputOverride_->preferredDeviceID == *preferredInputDeviceID_)) {
        restorePreferredInputIfNeeded();
        activeInputOverride_ = std::make_unique<DefaultInputOverride>(*routes_, *preferredInputDeviceID_);
    }
    try {
        // A private folder of the temporary root: the recordings must not be readable by others,
        // and a folder someone else already entered is refused rather than used.
        const std::filesystem::path folder = temporaryArtifacts_.temporaryRoot() / folderName;
        for (const std::filesystem::path& directory : {temporaryArtifacts_.temporaryRoot(), folder}) {
            platform::OwnerOnlyFolder::ensure(directory, ::geteuid(), platform::OwnerOnlyFolder::WhenTooOpen::refuse);
        }
        const std::filesystem::path file = folder / (UUID::random().uppercaseText() + ".wav");
        if (!platform::FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)).valid()) {
            throw std::system_error(errno, std::generic_category(), "Could not create " + file.string());
        }
        preparedURL_ = file;
        auto recorder = std::make_unique<AudioQueueInputRecorder>([file] { return file; });
        const AudioQueueInputRecorder* notifier = recorder.get();
        const std::weak_ptr<MicrophoneRecorder> weak = weak_from_this();
        recorder->onRecordingFailed = [weak, notifier](const Error& error) {
            if (const auto strong = weak.lock()) {
                strong->notifyRecordingFailed(notifier, error);
            }
        };
        try {
            recorder->prepare();
        } catch (const Error& error) {
            throw MicrophoneRecorderError(Code::prepareFailed, error.description());
        }
        recorder_ = std::move(recorder);
        preparedInputDeviceID_ = preferredInputDeviceID_;
    } catch (...) {
        cleanupPreparedRecording(true);
        restorePreferredInputIfNeeded();
        throw;
    }
}

void MicrophoneRecorder::warm(std::optional<std::uint32_t> id, bool activate) {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    preferredInputDeviceID_ = id;
    if (isRecording_) {
        return;  // the preference waits for the next preparation
    }
    prepareLocked();
    if (activate) {
        Log::micRecorder().publicNotice("avrecorder_activated_preferredinput");
    } else {
        Log::micRecorder().publicNotice("avrecorder_warmed_preferredinput");
    }
}

void MicrophoneRecorder::warmUp(std::optional<std::uint32_t> id) { warm(id, false); }

void MicrophoneRecorder::activateWarmEngine(std::optional<std::uint32_t> id) { warm(id, true); }

void MicrophoneRecorder::beginExplicitWarmup(std::optional<std::uint32_t> id) {
    try {
        activateWarmEngine(id);
    } catch (...) {
        if (onLatencyEvent) {
            onLatencyEvent("explicit_warmup_failed:system_default", currentSystemDate());
        }
    }
}

void MicrophoneRecorder::coolDown() {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    if (isRecording_) {
        return;
    }
    cleanupPreparedRecording(true);
    restorePreferredInputIfNeeded();
}

UUID MicrophoneRecorder::start() {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    if (isRecording_ && activeRecordingID_) {
        return *activeRecordingID_;
    }
    prepareLocked();
    if (!recorder_) {
        throw MicrophoneRecorderError(Code::noRecorder);
    }
    hasReceivedFirstAudioBuffer_ = false;
    hasDetectedSpeech_ = false;
    hasReportedNoAudioTimeout_ = false;
    lastObservedFileByteCount_ = 0;
    captureFileGrowthObservations_ = 0;
    try {
        recorder_->start();
    } catch (const Error& error) {
        throw MicrophoneRecorderError(Code::startFailed, error.description());
    }
    isRecording_ = true;
    activeRecordingID_ = UUID::random();
    lastObservedFileByteCount_ = recordedFileByteCountLocked();
    schedule(Timer::captureProgress, captureProgressInterval);
    schedule(Timer::meter, meterInterval);
    schedule(Timer::noAudio, noAudioTimeout);
    return *activeRecordingID_;
}

std::optional<std::filesystem::path> MicrophoneRecorder::stop() {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    if (!recorder_) {
        restorePreferredInputIfNeeded();
        return std::nullopt;
    }
    cancelTimersLocked();
    isRecording_ = false;
    activeRecordingID_.reset();
    // The capture ends with the file finished; an empty one is deleted and none is handed over.
    std::optional<std::filesystem::path> file = recorder_->stop();
    retired_.push_back(std::move(recorder_));
    if (!file && preparedURL_) {
        std::error_code ignored;
        std::filesystem::remove(*preparedURL_, ignored);
    }
    preparedURL_.reset();
    preparedInputDeviceID_.reset();
    restorePreferredInputIfNeeded();
    return file;
}

void MicrophoneRecorder::cancel() {
    const RetiredRecorders retired(*this);
    std::lock_guard guard(lock_);
    cancelTimersLocked();
    isRecording_ = false;
    activeRecordingID_.reset();
    cleanupPreparedRecording(true);
    restorePreferredInputIfNeeded();
}

void MicrophoneRecorder::cleanupPreparedRecording(bool removeFile) {
    if (recorder_) {
        recorder_->cancel();
        retired_.push_back(std::move(recorder_));
    }
    if (removeFile && preparedURL_) {
        std::error_code ignored;
        std::filesystem::remove(*preparedURL_, ignored);
    }
    preparedURL_.reset();
    preparedInputDeviceID_.reset();
}

void MicrophoneRecorder::restorePreferredInputIfNeeded() {
    if (activeInputOverride_) {
        activeInputOverride_->restore();
        activeInputOverride_.reset();
    }
}

float MicrophoneRecorder::currentPower() const {
    std::lock_guard guard(lock_);
    return recorder_ ? recorder_->currentPower() : -160.0f;
}

void MicrophoneRecorder::cancelTimersLocked() {
    for (std::uint64_t& token : timerTokens_) {
        ++token;
    }
}

void MicrophoneRecorder::schedule(Timer timer, double delaySeconds) {
    const std::uint64_t token = ++timerTokens_[static_cast<int>(timer)];
    const std::weak_ptr<MicrophoneRecorder> weak = weak_from_this();
    callbackQueue_->asyncAfter(seconds(delaySeconds), [weak, timer, token] {
        const auto strong = weak.lock();
        if (!strong) {
            return;
        }
        switch (timer) {
            case Timer::captureProgress: strong->captureProgressPoll(token); break;
            case Timer::meter: strong->meterPoll(token); break;
            case Timer::noAudio: strong->noAudioTimeoutFired(token); break;
        }
    });
}

void MicrophoneRecorder::captureProgressPoll(std::uint64_t token) {
    std::function<void(Date)> callback;
    {
        std::lock_guard guard(lock_);
        if (token != timerTokens_[static_cast<int>(Timer::captureProgress)] || !isRecording_ || hasReceivedFirstAudioBuffer_) {
            return;
        }
        const std::int64_t size = recordedFileByteCountLocked();
        if (size > lastObservedFileByteCount_) {
            ++captureFileGrowthObservations_;
            lastObservedFileByteCount_ = size;
        }
        if (captureFileGrowthObservations_ <= 1) {
            schedule(Timer::captureProgress, captureProgressInterval);
            return;
        }
        hasReceivedFirstAudioBuffer_ = true;
        callback = onFirstCapturedAudioBuffer;
    }
    if (callback) {
        callback(currentSystemDate());
    }
}

void MicrophoneRecorder::meterPoll(std::uint64_t token) {
    std::function<void(Date)> callback;
    {
        std::lock_guard guard(lock_);
        if (token != timerTokens_[static_cast<int>(Timer::meter)] || !isRecording_ || !recorder_) {
            return;
        }
        const float power = recorder_->currentPower();
        schedule(Timer::meter, meterInterval);
        if (hasDetectedSpeech_ || power < speechLevelDB) {
            return;
        }
        hasDetectedSpeech_ = true;
        callback = onFirstSpeechDetected;
    }
    if (callback) {
        callback(currentSystemDate());
    }
}

void MicrophoneRecorder::noAudioTimeoutFired(std::uint64_t token) {
    std::function<void(Date)> callback;
    {
        std::lock_guard guard(lock_);
        if (token != timerTokens_[static_cast<int>(Timer::noAudio)] || !isRecording_ || hasDetectedSpeech_ ||
            hasReportedNoAudioTimeout_) {
            return;
        }
        hasReportedNoAudioTimeout_ = true;
        callback = onNoAudioTimeout;
    }
    if (callback) {
        callback(currentSystemDate());
    }
}

void MicrophoneRecorder::notifyRecordingFailed(const AudioQueueInputRecorder* from, const Error& error) {
    std::function<void(const Error&, const UUID&)> callback;
    std::optional<UUID> recording;
    {
        std::lock_guard guard(lock_);
        if (!isRecording_ || recorder_.get() != from || !activeRecordingID_) {
            return;  // a recorder that was stopped or replaced meanwhile
        }
        recording = activeRecordingID_;
        callback = onRecordingFailed;
    }
    if (callback) {
        callback(error, *recording);
    }
}

std::int64_t MicrophoneRecorder::recordedFileByteCountLocked() const {
    if (!preparedURL_) {
        return 0;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*preparedURL_, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace tandrel
