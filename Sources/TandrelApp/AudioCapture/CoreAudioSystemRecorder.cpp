#include "TandrelApp/AudioCapture/CoreAudioSystemRecorder.hpp"

#include <fcntl.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>

#include "Platform/Files/Files.hpp"
#include "Platform/Sound/SoundRecordStream.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "Platform/Sound/SoundServerWatcher.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeByteSink.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumer.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumerError.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorderError.hpp"
#include "TandrelApp/AudioCapture/SoundServerClient.hpp"
#include "TandrelApp/AudioCapture/CoreAudioTapInfrastructure.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Code = CoreAudioSystemRecorderError::Code;
using namespace std::chrono_literals;

std::int64_t wholeMilliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

std::int32_t statusOf(const Error& error) { return static_cast<std::int32_t>(error.code()); }

std::string_view headerBytes(const std::array<std::uint8_t, WavWriter::headerSize>& header) {
    return std::string_view(reinterpret_cast<const char*>(header.data()), header.size());
}

AudioSampleStatsSnapshot snapshotOf(const AudioSampleStats& stats) { return stats.snapshot(); }

std::int64_t clamped(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

}  // namespace

CoreAudioSystemRecorder::CoreAudioSystemRecorder(TemporaryArtifactManager& temporaryArtifacts)
    : temporaryArtifacts_(temporaryArtifacts) {}

CoreAudioSystemRecorder::~CoreAudioSystemRecorder() {
    stop();
}

void CoreAudioSystemRecorder::setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) {
    callbacks_.setOnPCMSamples(std::move(callback));
}

void CoreAudioSystemRecorder::setOnCaptureCommitted(std::function<void()> callback) {
    callbacks_.setOnCaptureCommitted(std::move(callback));
}

std::optional<std::int64_t> CoreAudioSystemRecorder::deliveredWavSampleIndex() const {
    return deliveredBytes_.load(std::memory_order_acquire) / 2;
}

std::optional<Error> CoreAudioSystemRecorder::lastRecordingFailure() const { return lastRecordingFailure_; }

std::optional<std::filesystem::path> CoreAudioSystemRecorder::activeMeetingMediaFileURL() const {
    std::lock_guard guard(diagnosticsLock_);
    return outputURL_;
}

std::string CoreAudioSystemRecorder::currentMonitorSourceName() const {
    return processingQueue_.sync([this] { return monitorSourceName_; });
}

void CoreAudioSystemRecorder::start() {
    if (recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    const bool attached = processingQueue_.sync([this] { return realtimeContext_ != nullptr || captureStream_ != nullptr; });
    if (attached) {
        throw CoreAudioSystemRecorderError::of(Code::previousIOProcStillAttached);
    }
    createOutputFile();
    processingQueue_.sync([this] {
        totalBytesWritten_ = 0;
        processingFailure_.reset();
    });
    deliveredBytes_.store(0);
    lastRecordingFailure_.reset();
    recordingFlag_.store(true, std::memory_order_release);
    pausedFlag_.store(false, std::memory_order_release);
    const auto started = std::chrono::steady_clock::now();

    std::optional<Error> failure = processingQueue_.sync([this]() -> std::optional<Error> {
        const auto attempt = [this]() -> std::optional<Error> {
            try {
                createTapAndAggregateDevice();
                setupAndStartAudioDevice();
                return std::nullopt;
            } catch (const Error& error) {
                return error;
            }
        };
        std::optional<Error> first = attempt();
        if (!first) {
            return std::nullopt;
        }
        Log::systemAudio().publicError("shared_tap_device_failed");
        if (!teardownTapAndAudioDevice(true)) {
            return CoreAudioSystemRecorderError::of(Code::previousIOProcStillAttached);
        }
        CoreAudioTapInfrastructure::shared().invalidate();
        return attempt();
    });
    if (failure) {
        Log::systemAudio().publicError("coreaudio_tap_start_failed");
        cleanupFailedStart();
        throw *failure;
    }
    const std::int64_t attachMilliseconds = wholeMilliseconds(started);
    installDefaultOutputDeviceListener();
    Log::systemAudio().publicNotice("coreaudio_tap_capture_started",
                                    {LogPublicField::milliseconds("attach_ms", attachMilliseconds)});
    Log::meetingStart().publicNotice("system_audio_detail", {LogPublicField::milliseconds("attach_ms", attachMilliseconds)});
}

void CoreAudioSystemRecorder::createOutputFile() {
    const std::filesystem::path file = temporaryArtifacts_.makeArtifactURL(TemporaryArtifactCategory::systemAudio, "wav");
    platform::FileDescriptor descriptor;
    try {
        descriptor = platform::Files::open(file, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    } catch (const Error&) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw CoreAudioSystemRecorderError::of(Code::fileCreationFailed);
    }
    try {
        platform::Files::writeEverything(descriptor.get(), headerBytes(WavWriter::header(0)), file);
    } catch (...) {
        descriptor.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw;
    }
    outputFile_ = std::move(descriptor);
    std::lock_guard guard(diagnosticsLock_);
    outputURL_ = file;
}

void CoreAudioSystemRecorder::createTapAndAggregateDevice() {
    const CoreAudioTapInfrastructure::Devices devices = CoreAudioTapInfrastructure::shared().ensure();
    sinkName_ = devices.sinkName;
    monitorSourceName_ = devices.monitorSourceName;
    sourceFormat_ = devices.format;
    {
        std::lock_guard guard(diagnosticsLock_);
        diagnostics_.sourceSampleRate = sourceFormat_.sampleRate;
        diagnostics_.sourceChannels = sourceFormat_.channelsPerFrame;
    }
    Log::systemAudio().publicNotice("using_shared_tap_device");
}

void CoreAudioSystemRecorder::setupAndStartAudioDevice() {
    if (activeCaptureGeneration_ == std::numeric_limits<std::uint64_t>::max()) {
        throw CoreAudioSystemRecorderError::of(Code::captureGenerationExhausted);
    }
    TNDCoreAudioRTRing* ring =
        outputFile_.valid() ? TNDCoreAudioRTCreate(ringSlotCount, ringBuffersPerSlot, ringBytesPerSlot) : nullptr;
    if (ring == nullptr) {
        throw CoreAudioSystemRecorderError::of(Code::realtimeStorageAllocationFailed);
    }
    std::unique_ptr<POSIXCoreAudioRealtimeByteSink> sink;
    std::unique_ptr<CoreAudioRealtimeConsumer> consumer;
    try {
        sink = std::make_unique<POSIXCoreAudioRealtimeByteSink>(outputFile_.get(), activeMeetingMediaFileURL().value_or(""));
        consumer = std::make_unique<CoreAudioRealtimeConsumer>(sourceFormat_, ringBytesPerSlot, *sink);
    } catch (...) {
        TNDCoreAudioRTDestroy(ring);
        throw;
    }
    if (!TNDCoreAudioRTBeginGeneration(ring, activeCaptureGeneration_ + 1)) {
        TNDCoreAudioRTDestroy(ring);
        throw CoreAudioSystemRecorderError::of(Code::realtimeStorageActivationFailed);
    }
    ++activeCaptureGeneration_;
    realtimeContext_ = ring;
    realtimeConsumer_ = std::move(consumer);
    byteSink_ = std::move(sink);
    {
        std::lock_guard guard(diagnosticsLock_);
        diagnostics_.liveRing = ring;
        diagnostics_.sourceSampleRate = sourceFormat_.sampleRate;
        diagnostics_.sourceChannels = sourceFormat_.channelsPerFrame;
        if (pausedFlag_.load(std::memory_order_acquire)) {
            TNDCoreAudioRTSetPaused(ring, true);
        }
    }

    // The record stream stands where the device IO proc was: its callback writes the ring.
    platform::SoundRecordStream::Options options;
    options.clientName = soundclient::clientName;
    options.streamName = "System audio";
    options.sourceName = monitorSourceName_;
    options.sampleRate = static_cast<std::uint32_t>(std::lround(sourceFormat_.sampleRate));
    options.channels = static_cast<std::uint8_t>(sourceFormat_.channelsPerFrame);
    options.fragmentFrames = std::max<std::size_t>(options.sampleRate / 50, 1);  // 20 ms per callback
    options.ringFrames = 1;
    options.adjustLatency = true;
    options.realtimeCapture = platform::SoundRecordStream::RealtimeCapture{&TNDCoreAudioRTIOProc, ring, ringBytesPerSlot};
    try {
        captureStream_ = platform::SoundRecordStream::open(options, soundclient::answerDeadline());
    } catch (const platform::SoundServerError& error) {
        if (error.errorCode() == platform::SoundServerError::Code::noServer) {
            throw;  // "No sound server is running…" says more to a user than a setup step
        }
        throw CoreAudioSystemRecorderError::setupFailed("create aggregate IOProc", statusOf(error));
    }
    try {
        captureStream_->start(soundclient::answerDeadline());
    } catch (const platform::SoundServerError& error) {
        teardownTapAndAudioDevice(true);
        throw CoreAudioSystemRecorderError::setupFailed("start aggregate device", statusOf(error));
    }
    startRealtimeDrainTimer();
    if (const auto committed = callbacks_.onCaptureCommitted()) {
        committed();
    }
}

void CoreAudioSystemRecorder::startRealtimeDrainTimer() {
    scheduleDrainTick(++drainTimerToken_);
}

void CoreAudioSystemRecorder::scheduleDrainTick(std::uint64_t token) {
    // Ticks end with the token: a teardown moves it on, and a gone queue drops what is due.
    processingQueue_.asyncAfter(drainInterval, [this, token] {
        if (token != drainTimerToken_) {
            return;
        }
        drainClaimedRealtimeWork();
        if (token == drainTimerToken_) {
            scheduleDrainTick(token);
        }
    });
}

void CoreAudioSystemRecorder::drainClaimedRealtimeWork() {
    TNDCoreAudioRTRing* ring = realtimeContext_;
    CoreAudioRealtimeConsumer* consumer = realtimeConsumer_.get();
    const std::uint64_t generation = activeCaptureGeneration_;
    if (ring == nullptr || consumer == nullptr) {
        return;
    }
    while (realtimeContext_ == ring && realtimeConsumer_.get() == consumer && activeCaptureGeneration_ == generation &&
           recordingFlag_.load(std::memory_order_acquire) && TNDCoreAudioRTTryClaimWake(ring)) {
        if (!drainRealtimeFIFO(ring, true)) {
            teardownTapAndAudioDevice(false);
            Log::systemAudio().publicError("coreaudio_tap_processing_failed");
            return;
        }
    }
}

bool CoreAudioSystemRecorder::drainRealtimeFIFO(TNDCoreAudioRTRing* ring, bool deliverPCMSamples) {
    CoreAudioRealtimeConsumer* consumer = realtimeConsumer_.get();
    if (consumer == nullptr) {
        return false;
    }
    const std::uint64_t generation = activeCaptureGeneration_;
    const auto current = [&] {
        return realtimeContext_ == ring && realtimeConsumer_.get() == consumer && activeCaptureGeneration_ == generation &&
               (!deliverPCMSamples || recordingFlag_.load(std::memory_order_acquire));
    };
    std::optional<Error> kept;
    TNDCoreAudioRTReadView view{};
    while (current() && TNDCoreAudioRTBeginRead(ring, &view)) {
        if (view.generation != generation) {
            TNDCoreAudioRTEndRead(ring);
            continue;
        }
        std::optional<std::span<const std::int16_t>> samples;
        try {
            samples = consumer->process(view);
        } catch (const Error& error) {
            TNDCoreAudioRTEndRead(ring);
            kept = error;
            break;
        }
        TNDCoreAudioRTEndRead(ring);
        deliveredBytes_.store(totalBytesWritten_ + consumer->bytesWritten(), std::memory_order_release);
        if (!samples || !deliverPCMSamples) {
            continue;
        }
        if (const auto deliver = callbacks_.onPCMSamples()) {
            deliver(*samples);
        }
    }
    if (!current()) {
        return !kept;
    }
    {
        std::lock_guard guard(diagnosticsLock_);
        copyConsumerStateLocked();
    }
    if (kept) {
        transitionToTerminalProcessingFailure(*kept, false);
        return false;
    }
    return true;
}

void CoreAudioSystemRecorder::copyConsumerStateLocked() {
    if (!realtimeConsumer_) {
        return;
    }
    diagnostics_.bytesWritten = totalBytesWritten_ + realtimeConsumer_->bytesWritten();
    diagnostics_.unsupportedFormatCount = realtimeConsumer_->unsupportedFormatCount();
    diagnostics_.preConversion = realtimeConsumer_->preConversion();
    diagnostics_.postConversion = realtimeConsumer_->postConversion();
}

void CoreAudioSystemRecorder::transitionToTerminalProcessingFailure(const Error& error, bool replacingExisting) {
    if (replacingExisting || !processingFailure_) {
        processingFailure_ = error;
    }
    recordingFlag_.store(false, std::memory_order_release);
    pausedFlag_.store(false, std::memory_order_release);
    callbacks_.setOnPCMSamples(nullptr);
}

bool CoreAudioSystemRecorder::teardownTapAndAudioDevice(bool drainPendingAudio) {
    ++drainTimerToken_;
    if (TNDCoreAudioRTRing* ring = realtimeContext_) {
        TNDCoreAudioRTSeal(ring);
        if (!stopAndDestroyDeviceIOProc()) {
            return false;
        }
        if (drainPendingAudio && !processingFailure_) {
            drainRealtimeFIFO(ring, false);
        } else {
            TNDCoreAudioRTReadView view{};
            while (TNDCoreAudioRTBeginRead(ring, &view)) {
                TNDCoreAudioRTEndRead(ring);
            }
        }
        {
            std::lock_guard guard(diagnosticsLock_);
            copyConsumerStateLocked();
            if (diagnostics_.liveRing == ring) {
                TNDCoreAudioRTCopyTelemetry(ring, &diagnostics_.realtimeTelemetry);
                diagnostics_.liveRing = nullptr;
            }
        }
        if (realtimeConsumer_) {
            totalBytesWritten_ += realtimeConsumer_->bytesWritten();
        }
        deliveredBytes_.store(totalBytesWritten_, std::memory_order_release);
        TNDCoreAudioRTDestroy(ring);
        realtimeContext_ = nullptr;
        realtimeConsumer_.reset();
        byteSink_.reset();
    } else if (!stopAndDestroyDeviceIOProc()) {
        return false;
    }
    return true;
}

bool CoreAudioSystemRecorder::stopAndDestroyDeviceIOProc() {
    if (!captureStream_) {
        return true;
    }
    std::optional<std::int32_t> stopStatus;
    try {
        captureStream_->stop(soundclient::answerDeadline());
    } catch (const platform::SoundServerError& error) {
        stopStatus = statusOf(error);
    }
    if (faultInjection_) {
        if (const std::optional<std::int32_t> injected = faultInjection_(FaultStep::stopCapture)) {
            stopStatus = injected;
        }
    }
    // Destroying the stream joins its connection's thread: no callback reaches the ring after it,
    // so unlike a device IO proc the capture can always be detached.
    captureStream_.reset();
    if (stopStatus && !processingFailure_) {
        processingFailure_ = CoreAudioSystemRecorderError::withStatus(Code::deviceIOProcStopFailed, *stopStatus);
    }
    return true;
}

void CoreAudioSystemRecorder::installDefaultOutputDeviceListener() {
    if (defaultOutputDeviceListener_) {
        return;
    }
    // The watcher's thread only queues a look at the default output on the processing queue.
    defaultOutputDeviceListener_ = platform::SoundServerWatcher::start(
        soundclient::clientName, [this] { processingQueue_.async([this] { checkDefaultOutputDevice(); }); });
}

void CoreAudioSystemRecorder::removeDefaultOutputDeviceListener() { defaultOutputDeviceListener_.reset(); }

void CoreAudioSystemRecorder::checkDefaultOutputDevice() {
    if (!recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    const std::optional<std::string> sink = CoreAudioTapInfrastructure::shared().currentDefaultSinkName();
    if (sink && *sink != sinkName_) {
        restartTapForDefaultOutputDeviceChange();
    }
}

void CoreAudioSystemRecorder::restartTapForDefaultOutputDeviceChange() {
    if (!recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    Log::systemAudio().publicNotice("default_output_device_changed_rebuilding_tap");
    if (!teardownTapAndAudioDevice(false)) {
        recordingFlag_.store(false);
        pausedFlag_.store(false);
        callbacks_.setOnPCMSamples(nullptr);
        Log::systemAudio().publicError("coreaudio_tap_ioproc_detach_failed");
        return;
    }
    CoreAudioTapInfrastructure::shared().invalidate();
    if (!recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    try {
        createTapAndAggregateDevice();
        setupAndStartAudioDevice();
    } catch (const Error& error) {
        transitionToTerminalProcessingFailure(error, true);
        teardownTapAndAudioDevice(true);
        Log::systemAudio().publicError("failed_to_restart_after_default_output_device_change");
        return;
    }
    Log::systemAudio().publicNotice("coreaudio_tap_capture_restarted_for_default_output_device");
}

void CoreAudioSystemRecorder::pause() {
    if (!recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    pausedFlag_.store(true, std::memory_order_release);
    std::lock_guard guard(diagnosticsLock_);
    TNDCoreAudioRTSetPaused(diagnostics_.liveRing, true);
}

void CoreAudioSystemRecorder::resume() {
    if (!recordingFlag_.load(std::memory_order_acquire)) {
        return;
    }
    pausedFlag_.store(false, std::memory_order_release);
    std::lock_guard guard(diagnosticsLock_);
    TNDCoreAudioRTSetPaused(diagnostics_.liveRing, false);
}

std::optional<std::filesystem::path> CoreAudioSystemRecorder::stop() {
    const bool held = processingQueue_.sync([this] { return realtimeContext_ != nullptr || captureStream_ != nullptr; });
    if (!recordingFlag_.load() && !outputFile_.valid() && !activeMeetingMediaFileURL() && !held) {
        return std::nullopt;
    }
    recordingFlag_.store(false, std::memory_order_release);
    pausedFlag_.store(false, std::memory_order_release);
    callbacks_.setOnPCMSamples(nullptr);
    {
        std::lock_guard guard(diagnosticsLock_);
        TNDCoreAudioRTSeal(diagnostics_.liveRing);
    }
    removeDefaultOutputDeviceListener();
    const auto [failure, byteCount] = processingQueue_.sync([this] {
        callbacks_.setOnPCMSamples(nullptr);
        teardownTapAndAudioDevice(true);
        const std::pair<std::optional<Error>, std::int64_t> result{processingFailure_, totalBytesWritten_};
        totalBytesWritten_ = 0;
        processingFailure_.reset();
        return result;
    });
    std::optional<Error> reported = failure;
    bool readable = false;
    if (outputFile_.valid()) {
        if (byteCount > 0xFFFFFFFFLL) {
            reported = CoreAudioRealtimeConsumerError::shortWrite(0xFFFFFFFFLL, byteCount);
        } else {
            // The header covers exactly the bytes written, so what was captured before a failure
            // stays a readable recording.
            try {
                const auto header = WavWriter::header(static_cast<std::uint32_t>(byteCount));
                platform::Files::writeEverythingAt(outputFile_.get(), headerBytes(header), 0);
                readable = true;
            } catch (const Error&) {
                reported = CoreAudioRealtimeConsumerError::shortWrite(WavWriter::headerSize, 0);
            }
        }
        outputFile_.reset();
    }
    std::optional<std::filesystem::path> url;
    {
        std::lock_guard guard(diagnosticsLock_);
        url = std::exchange(outputURL_, std::nullopt);
    }
    deliveredBytes_.store(0);
    lastRecordingFailure_ = reported;
    Log::systemAudio().publicNotice("coreaudio_tap_stopped", {LogPublicField::bytes("bytes", byteCount)});
    if (reported) {
        Log::systemAudio().publicError("coreaudio_tap_output_failed");
    }
    if (byteCount < 1 || !readable) {
        return discardHeaderOnlySystemAudio(url);
    }
    return url;
}

void CoreAudioSystemRecorder::cleanupFailedStart() {
    recordingFlag_.store(false);
    pausedFlag_.store(false);
    callbacks_.setOnPCMSamples(nullptr);
    removeDefaultOutputDeviceListener();
    processingQueue_.sync([this] {
        teardownTapAndAudioDevice(false);
        totalBytesWritten_ = 0;
    });
    if (outputFile_.valid()) {
        outputFile_.reset();
    }
    std::optional<std::filesystem::path> url;
    {
        std::lock_guard guard(diagnosticsLock_);
        url = std::exchange(outputURL_, std::nullopt);
    }
    discardHeaderOnlySystemAudio(url);
    deliveredBytes_.store(0);
}

SystemAudioCaptureDiagnosticsSnapshot CoreAudioSystemRecorder::diagnosticsSnapshot() const {
    std::lock_guard guard(diagnosticsLock_);
    TNDCoreAudioRTTelemetry telemetry = diagnostics_.realtimeTelemetry;
    if (diagnostics_.liveRing != nullptr) {
        TNDCoreAudioRTCopyTelemetry(diagnostics_.liveRing, &telemetry);
    }
    SystemAudioCaptureDiagnosticsSnapshot snapshot;
    snapshot.backend = "PulseAudioMonitorRing";
    snapshot.callbackCount = clamped(telemetry.callbackCount);
    snapshot.bufferCount = clamped(telemetry.acceptedBufferCount);
    snapshot.emptyBufferCount = clamped(telemetry.emptyCount);
    snapshot.unsupportedFormatCount = diagnostics_.unsupportedFormatCount + clamped(telemetry.rejectedTooManyBuffersCount) +
                                      clamped(telemetry.rejectedOversizedCount) + clamped(telemetry.rejectedMalformedCount);
    snapshot.inputByteCount = clamped(telemetry.acceptedByteCount);
    snapshot.bytesWritten = diagnostics_.bytesWritten;
    snapshot.sourceSampleRate = diagnostics_.sourceSampleRate;
    snapshot.sourceChannels = diagnostics_.sourceChannels;
    snapshot.preConversion = snapshotOf(diagnostics_.preConversion);
    snapshot.postConversion = snapshotOf(diagnostics_.postConversion);
    return snapshot;
}

// --- Permission, prewarming and stale modules

bool CoreAudioSystemRecorder::checkSystemAudioPermission() {
    CoreAudioTapInfrastructure::Devices devices;
    try {
        devices = CoreAudioTapInfrastructure::shared().ensure();
    } catch (const Error&) {
        return false;
    }
    const auto deadline = soundclient::answerDeadline();
    const auto server = platform::SoundServerContext::connect(soundclient::clientName, deadline);
    return server != nullptr && server->canOpenRecordStream(devices.monitorSourceName, deadline);
}

void CoreAudioSystemRecorder::removeSystemAudioAccessProbe(const std::optional<std::filesystem::path>& file) {
    discardHeaderOnlySystemAudio(file);
}

bool CoreAudioSystemRecorder::requestSystemAudioAccess(std::chrono::milliseconds timeout, std::stop_token stop) {
    CoreAudioSystemRecorder probe(TemporaryArtifactManager::applicationShared());
    try {
        probe.start();
    } catch (const std::exception&) {
        Log::systemAudio().publicError("permission_request_failed");
    }
    bool answer = false;
    if (!stop.stop_requested()) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (std::chrono::steady_clock::now() >= deadline) {
                answer = !stop.stop_requested() && checkSystemAudioPermission();
                break;
            }
            if (stop.stop_requested()) {
                break;
            }
            if (checkSystemAudioPermission()) {
                answer = true;
                break;
            }
            std::mutex sleepLock;
            std::condition_variable_any sleeper;
            std::unique_lock sleeping(sleepLock);
            if (sleeper.wait_for(sleeping, stop, 300ms, [] { return false; }) || stop.stop_requested()) {
                break;
            }
        }
    }
    removeSystemAudioAccessProbe(probe.stop());
    return answer;
}

void CoreAudioSystemRecorder::prewarmTapInfrastructure() {
    const auto started = std::chrono::steady_clock::now();
    if (!checkSystemAudioPermission()) {
        Log::meetingStart().publicNotice("tap_prewarm", {LogPublicField::flag("built", false),
                                                         LogPublicField::constant("reason", "permission_not_granted")});
        return;
    }
    bool built = true;
    try {
        CoreAudioTapInfrastructure::shared().ensure();
    } catch (const Error&) {
        built = false;
    }
    Log::meetingStart().publicNotice("tap_prewarm", {LogPublicField::flag("built", built),
                                                     LogPublicField::milliseconds("elapsed_ms", wholeMilliseconds(started))});
}

void CoreAudioSystemRecorder::cleanupStaleDevices() {
    const auto deadline = soundclient::answerDeadline();
    const auto server = platform::SoundServerContext::connect(soundclient::clientName, deadline);
    if (!server) {
        return;
    }
    try {
        for (const platform::SoundModuleInfo& module : server->modules(deadline)) {
            if (module.argument.find(staleModuleProperty) == std::string::npos) {
                continue;
            }
            Log::systemAudio().publicNotice("cleaning_up_stale_aggregate_device");
            server->unloadModule(module.index, deadline);
        }
    } catch (const platform::SoundServerError&) {
        // A server that stops answering keeps its modules until the next start.
    }
}

}  // namespace tandrel
