#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "Platform/Files/Files.hpp"
#include "Platform/Sound/SampleRateConverter.hpp"
#include "Platform/Sound/SoundRecordStream.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorderError.hpp"
#include "TandrelApp/AudioCapture/SoundServerClient.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

namespace tandrel {

namespace {

using InputRecorderCode = AudioQueueInputRecorderError::Code;
using namespace std::chrono_literals;

// How often the processing thread looks for the end when nothing arrives.
constexpr auto processingIdleWake = 100ms;

std::string_view bytesOf(const std::vector<std::int16_t>& samples) {
    return std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(std::int16_t));
}

void writeHeader(int descriptor, std::uint32_t dataSize, const std::filesystem::path& file) {
    const auto header = WavWriter::header(dataSize);
    platform::Files::writeEverythingAt(
        descriptor, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()), 0, file);
}

void removeIgnoringFailure(const std::optional<std::filesystem::path>& file) {
    if (file) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
}

}  // namespace

AudioQueueInputRecorder::AudioQueueInputRecorder(TemporaryArtifactManager& temporaryArtifacts,
                                                 TemporaryArtifactCategory category)
    : AudioQueueInputRecorder([&temporaryArtifacts, category] { return temporaryArtifacts.makeArtifactURL(category, "wav"); }) {}

AudioQueueInputRecorder::AudioQueueInputRecorder(std::function<std::filesystem::path()> makeFileURL, bool convertsFromSourceRate)
    : makeFileURL_(std::move(makeFileURL)),
      convertsFromSourceRate_(convertsFromSourceRate),
      failureCallbackQueue_("com.pavik.tandrel.audio-queue-input-recorder-failures") {}

AudioQueueInputRecorder::~AudioQueueInputRecorder() { cancel(); }

void AudioQueueInputRecorder::emit(std::string_view event) {
    if (onLatencyEvent) {
        onLatencyEvent(event, currentSystemDate());
    }
}

void AudioQueueInputRecorder::prepare() {
    std::lock_guard lock(queueLock_);
    prepareLocked();
}

void AudioQueueInputRecorder::prepareLocked() {
    if (isPrepared_ && preparedInputDeviceID_ == preferredInputDeviceID) {
        emit("audio_queue_prepare_reused");
        return;
    }
    disposeQueueLocked();
    emit("audio_queue_prepare_begin");

    // The connection to the server stands where the platform queue was created.
    emit("audio_queue_new_input_begin");
    std::unique_ptr<platform::SoundServerContext> server =
        platform::SoundServerContext::connect(soundclient::clientName, soundclient::answerDeadline());
    if (!server) {
        throw AudioQueueInputRecorderError(InputRecorderCode::newInputFailed, platform::SoundServerError::noServerRunning().description());
    }
    emit("audio_queue_new_input_end");

    platform::SoundRecordStream::Options options;
    options.clientName = soundclient::clientName;
    options.sampleRate = sampleRate;
    options.channels = 1;
    if (!preferredInputDeviceID) {
        emit("audio_queue_preferred_input_default_route");
    } else {
        emit("audio_queue_device_uid_lookup_begin");
        std::optional<std::string> source;
        try {
            source = server->sourceName(*preferredInputDeviceID, soundclient::answerDeadline());
        } catch (const platform::SoundServerError&) {
        }
        if (!source) {
            throw AudioQueueInputRecorderError(InputRecorderCode::deviceNotFound, "Could not resolve device UID for " +
                                                                         std::to_string(*preferredInputDeviceID));
        }
        emit("audio_queue_device_uid_lookup_end");
        emit("audio_queue_set_current_device_begin");
        options.sourceName = std::move(source);
        emit("audio_queue_set_current_device_end");
    }

    if (convertsFromSourceRate_) {
        std::uint32_t sourceRate = 0;
        try {
            const platform::SoundDeviceList devices = server->devices(soundclient::answerDeadline());
            const std::optional<std::string> name = options.sourceName ? options.sourceName : devices.defaultSourceName;
            for (const platform::SoundDeviceInfo& source : devices.sources) {
                if (name && source.name == *name) {
                    sourceRate = source.sampleRate;
                }
            }
        } catch (const platform::SoundServerError&) {
        }
        if (sourceRate == 0) {
            throw AudioQueueInputRecorderError(InputRecorderCode::deviceNotFound, "No audio input available");
        }
        options.sampleRate = sourceRate;
        if (sourceRate != sampleRate) {
            converter_ = platform::SampleRateConverter::make(static_cast<int>(sourceRate), static_cast<int>(sampleRate));
            if (!converter_) {
                throw AudioQueueInputRecorderError(InputRecorderCode::allocateFailed, "Could not create target audio format");
            }
        }
    }

    emit("audio_queue_allocate_buffers_begin");
    try {
        stream_ = platform::SoundRecordStream::open(options, soundclient::answerDeadline());
    } catch (const platform::SoundServerError& error) {
        if (error.errorCode() == platform::SoundServerError::Code::noSuchDevice) {
            throw AudioQueueInputRecorderError(InputRecorderCode::setDeviceFailed, error.description());
        }
        if (error.errorCode() == platform::SoundServerError::Code::noServer) {
            throw AudioQueueInputRecorderError(InputRecorderCode::newInputFailed, error.description());
        }
        throw AudioQueueInputRecorderError(InputRecorderCode::allocateFailed, error.description());
    }
    processingShouldEnd_.store(false);
    processingThread_ = std::thread([this] { processingLoop(); });
    emit("audio_queue_allocate_buffers_end");
    preparedInputDeviceID_ = preferredInputDeviceID;
    isPrepared_ = true;
    emit("audio_queue_prepare_end");
}

void AudioQueueInputRecorder::start() {
    std::lock_guard lock(queueLock_);
    if (isRunning_) {
        return;
    }
    prepareLocked();
    if (!stream_) {
        throw AudioQueueInputRecorderError(InputRecorderCode::notInitialized, "Audio queue was not initialized");
    }
    {
        std::lock_guard state(stateLock_);
        fileState_ = FileState{};
    }
    FileState created = createNewFile();
    {
        std::lock_guard state(stateLock_);
        fileState_ = std::move(created);
    }
    isPaused_ = false;
    failureReported_.store(false);
    converterResetRequested_ = true;
    ++captureGeneration_;
    startedGeneration_ = captureGeneration_.load();
    isRunning_ = true;
    emit("audio_queue_start_begin");
    try {
        stream_->start(soundclient::answerDeadline());
    } catch (const platform::SoundServerError& error) {
        isRunning_ = false;
        ++captureGeneration_;
        cleanupAfterStartFailure();
        throw AudioQueueInputRecorderError(InputRecorderCode::startFailed, error.description());
    }
    emit("audio_queue_start_end");
}

std::optional<std::filesystem::path> AudioQueueInputRecorder::stop() {
    platform::SoundRecordStream* stream = nullptr;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!isRunning_) {
            return std::nullopt;
        }
        isRunning_ = false;
        generation = captureGeneration_.load();
        stream = stream_.get();
    }
    if (stream != nullptr) {
        emit("audio_queue_stop_begin");
        try {
            stream->stop(soundclient::answerDeadline());
        } catch (const platform::SoundServerError&) {
            // A server that no longer answers delivers nothing more either; the file is still finished.
        }
        emit("audio_queue_stop_end");
    }
    emit("audio_queue_processing_drain_begin");
    if (stream != nullptr) {
        std::unique_lock drain(drainLock_);
        const std::uint64_t ticket = ++drainsRequested_;
        stream->wake();
        drainDone_.wait(drain, [&] { return drainsCompleted_ >= ticket || processingShouldEnd_.load(); });
    }
    emit("audio_queue_processing_drain_end");
    {
        std::lock_guard lock(queueLock_);
        if (captureGeneration_ == generation) {
            ++captureGeneration_;
        }
        isPaused_ = false;
    }
    emit("audio_queue_finalize_begin");
    FileState finished;
    {
        std::lock_guard state(stateLock_);
        finished = std::exchange(fileState_, FileState{});
    }
    std::optional<std::filesystem::path> result = finalizeFile(std::move(finished));
    emit("audio_queue_finalize_end");
    return result;
}

void AudioQueueInputRecorder::cancel() {
    bool hadStream = false;
    {
        std::lock_guard lock(queueLock_);
        isRunning_ = false;
        isPaused_ = false;
        ++captureGeneration_;
        hadStream = stream_ != nullptr;
        if (hadStream) {
            emit("audio_queue_cancel_stop_begin");
        }
        disposeQueueLocked();
        if (hadStream) {
            emit("audio_queue_cancel_stop_end");
        }
    }
    FileState abandoned;
    {
        std::lock_guard state(stateLock_);
        abandoned = std::exchange(fileState_, FileState{});
    }
    if (abandoned.fileDescriptor >= 0) {
        ::close(abandoned.fileDescriptor);
    }
    removeIgnoringFailure(abandoned.fileURL);
}

void AudioQueueInputRecorder::pause() {
    std::lock_guard lock(queueLock_);
    if (isRunning_) {
        isPaused_ = true;
        std::lock_guard state(stateLock_);
        fileState_.latestPowerDB = -160.0f;
    }
}

void AudioQueueInputRecorder::resume() {
    std::lock_guard lock(queueLock_);
    if (isRunning_) {
        isPaused_ = false;
    }
}

float AudioQueueInputRecorder::currentPower() const {
    std::lock_guard state(stateLock_);
    return fileState_.latestPowerDB;
}

std::optional<std::filesystem::path> AudioQueueInputRecorder::activeMeetingMediaFileURL() const {
    std::lock_guard state(stateLock_);
    return fileState_.fileURL;
}

void AudioQueueInputRecorder::disposeQueueLocked() {
    if (stream_) {
        ++captureGeneration_;
        isPaused_ = false;
        processingShouldEnd_.store(true);
        stream_->wake();
        if (processingThread_.joinable()) {
            processingThread_.join();
        }
        {
            std::lock_guard drain(drainLock_);
            drainsCompleted_ = drainsRequested_;
        }
        drainDone_.notify_all();
        stream_.reset();
    }
    converter_.reset();
    preparedInputDeviceID_.reset();
    isPrepared_ = false;
}

void AudioQueueInputRecorder::cleanupAfterStartFailure() {
    disposeQueueLocked();
    FileState abandoned;
    {
        std::lock_guard state(stateLock_);
        abandoned = std::exchange(fileState_, FileState{});
    }
    if (abandoned.fileDescriptor >= 0) {
        ::close(abandoned.fileDescriptor);
    }
    removeIgnoringFailure(abandoned.fileURL);
}

AudioQueueInputRecorder::FileState AudioQueueInputRecorder::createNewFile() {
    const std::filesystem::path file = makeFileURL_();
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        throw AudioQueueInputRecorderError(InputRecorderCode::fileOpenFailed, "Could not open file for writing");
    }
    try {
        writeHeader(descriptor, 0, file);
        ::lseek(descriptor, static_cast<off_t>(WavWriter::headerSize), SEEK_SET);
    } catch (...) {
        ::close(descriptor);
        throw AudioQueueInputRecorderError(InputRecorderCode::fileOpenFailed, "Could not open file for writing");
    }
    FileState state;
    state.fileDescriptor = descriptor;
    state.fileURL = file;
    return state;
}

std::optional<std::filesystem::path> AudioQueueInputRecorder::finalizeFile(FileState state) {
    if (state.fileDescriptor < 0 || !state.fileURL) {
        if (state.fileDescriptor >= 0) {
            ::close(state.fileDescriptor);
        }
        return std::nullopt;
    }
    try {
        // Beyond 4 GiB of samples (37 hours) the size field cannot say more; the header then claims the maximum.
        const auto dataSize = static_cast<std::uint32_t>(std::min<std::int64_t>(state.bytesWritten, 0xFFFFFFFF));
        writeHeader(state.fileDescriptor, dataSize, *state.fileURL);
    } catch (const std::exception&) {
        // The samples are on disk; only the size in the header stays 0, which readers treat as unknown.
    }
    ::close(state.fileDescriptor);
    if (state.bytesWritten == 0) {
        removeIgnoringFailure(state.fileURL);
        return std::nullopt;
    }
    return state.fileURL;
}

void AudioQueueInputRecorder::processingLoop() {
    platform::SoundRecordStream& stream = *stream_;
    std::vector<float> buffer(bufferFrames);
    while (!processingShouldEnd_.load()) {
        std::uint64_t drainTicket = 0;
        {
            std::lock_guard drain(drainLock_);
            drainTicket = drainsRequested_;
        }
        stream.waitReadable(processingIdleWake);
        // Everything the ring holds now is processed before a drain that was asked for counts as done.
        for (;;) {
            const std::size_t count = stream.read(buffer);
            if (count == 0) {
                break;
            }
            std::vector<float> samples(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
            if (converter_) {
                if (converterResetRequested_.exchange(false)) {
                    converter_->reset();
                }
                samples = converter_->convert(samples);
            }
            processAudioData(samples);
        }
        if (stream.hasFailed()) {
            if (isRunning_.load() && !failureReported_.exchange(true)) {
                reportFailure(AudioQueueInputRecorderError(
                    InputRecorderCode::captureFailed, "The sound server ended the microphone capture; nothing more is being recorded"));
            }
        }
        {
            std::lock_guard drain(drainLock_);
            if (drainsCompleted_ < drainTicket) {
                drainsCompleted_ = drainTicket;
            }
        }
        drainDone_.notify_all();
        if (stream.hasFailed()) {
            // Nothing will arrive any more; only a drain request or the end wakes the thread.
            std::unique_lock drain(drainLock_);
            drainDone_.wait_for(drain, processingIdleWake);
            if (drainsRequested_ > drainsCompleted_) {
                drainsCompleted_ = drainsRequested_;
                drain.unlock();
                drainDone_.notify_all();
            }
        }
    }
}

float AudioQueueInputRecorder::powerDB(const std::vector<float>& samples) {
    if (samples.empty()) {
        return -160.0f;
    }
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    const double level = rms > 1e-6 ? 20.0 * std::log10(rms) : -160.0;
    return static_cast<float>(std::clamp(level, -160.0, 0.0));
}

void AudioQueueInputRecorder::processAudioData(const std::vector<float>& samples) {
    if (captureGeneration_.load() != startedGeneration_.load() || isPaused_.load()) {
        return;
    }
    if (samples.empty()) {
        return;
    }
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), WavWriter::pcmValue);
    const float level = powerDB(samples);
    {
        std::lock_guard state(stateLock_);
        if (fileState_.fileDescriptor >= 0 && !fileState_.writeFailed) {
            try {
                platform::Files::writeEverything(fileState_.fileDescriptor, bytesOf(pcm), *fileState_.fileURL);
                fileState_.bytesWritten += static_cast<std::int64_t>(pcm.size() * sizeof(std::int16_t));
            } catch (const std::exception& error) {
                // The file keeps what was written before (a full disk, say) and the header says so.
                fileState_.writeFailed = true;
                if (!failureReported_.exchange(true)) {
                    reportFailure(AudioQueueInputRecorderError(InputRecorderCode::captureFailed,
                                                               std::string("Could not write the recording: ") + error.what()));
                }
            }
        } else if (fileState_.fileDescriptor < 0) {
            fileState_.bytesWritten += static_cast<std::int64_t>(pcm.size() * sizeof(std::int16_t));
        }
        fileState_.latestPowerDB = level;
    }
    if (onAudioBuffer) {
        onAudioBuffer(samples);
    }
}

void AudioQueueInputRecorder::reportFailure(const AudioQueueInputRecorderError& error) {
    if (auto callback = onRecordingFailed) {
        failureCallbackQueue_.async([callback = std::move(callback), error] { callback(error); });
    }
}

}  // namespace tandrel
