#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"

#include <chrono>

#include "Concurrency/CancellationError.hpp"
#include "TandrelApp/Transcription/TranscriptionRuntimeError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::int64_t millisecondsSince(const Clock& clock, Clock::MonotonicTime start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
}

void logLease(StaticText event, const std::string& backendID, std::int64_t waitedMS)
{
    Log::app().publicNotice(event, {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backendID)),
                                    LogPublicField::milliseconds("wait_ms", waitedMS)});
}

}  // namespace

AsrActivationLifecycleError::AsrActivationLifecycleError(Case errorCase, std::string description, std::string backendID)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), backendID_(std::move(backendID)) {}

AsrActivationLifecycleError AsrActivationLifecycleError::streamingUnsupported(std::string backendID)
{
    std::string description = "The transcription backend '" + backendID + "' cannot transcribe a live stream.";
    return {Case::streamingUnsupported, std::move(description), std::move(backendID)};
}

AsrActivationLifecycleError AsrActivationLifecycleError::advisorySuperseded()
{
    return {Case::advisorySuperseded, "A newer model warm-up replaced this one.", {}};
}

AsrActivationLifecycle::AsrActivationLifecycle(std::vector<AsrBackendRegistration> registrations, Clock& clock,
                                               BeforeCommit beforeCommit, std::shared_ptr<ModelDownloadCenter> downloadCenter,
                                               DownloadedCheck isDownloaded)
    : Actor("com.pavik.tandrel.asr-activation"), clock_(clock), gate_(clock)
{
    install(std::move(registrations), std::move(beforeCommit), std::move(downloadCenter), std::move(isDownloaded));
}

AsrActivationLifecycle::AsrActivationLifecycle(Executor& executor, std::vector<AsrBackendRegistration> registrations,
                                               Clock& clock, BeforeCommit beforeCommit,
                                               std::shared_ptr<ModelDownloadCenter> downloadCenter, DownloadedCheck isDownloaded)
    : Actor(executor), clock_(clock), gate_(clock)
{
    install(std::move(registrations), std::move(beforeCommit), std::move(downloadCenter), std::move(isDownloaded));
}

void AsrActivationLifecycle::install(std::vector<AsrBackendRegistration> registrations, BeforeCommit beforeCommit,
                                     std::shared_ptr<ModelDownloadCenter> downloadCenter, DownloadedCheck isDownloaded)
{
    for (auto& registration : registrations) {
        const std::string id = registration.descriptor.id;
        registrations_.emplace(id, std::move(registration));
    }
    beforeCommit_ = std::move(beforeCommit);
    downloadCenter_ = std::move(downloadCenter);
    isDownloaded_ = isDownloaded ? std::move(isDownloaded) : DownloadedCheck([](const BackendOption& option) {
        return option.isDownloaded();
    });
}

std::int64_t AsrActivationLifecycle::beginAdvisoryRequest() { return ++advisoryGeneration_; }

bool AsrActivationLifecycle::isStale(const std::optional<std::int64_t>& advisoryToken) const
{
    return advisoryToken && *advisoryToken != advisoryGeneration_.load();
}

AsrActivationLifecycle::Validated AsrActivationLifecycle::validate(const BackendOption& option) const
{
    AsrModelKey key{option.backend, option.model};
    const auto found = registrations_.find(option.backend);
    if (found == registrations_.end()) {
        throw TranscriptionRuntimeError::unregisteredBackend(option.backend);
    }
    if (!found->second.supportedModelIDs.contains(option.model)) {
        throw TranscriptionRuntimeError::unsupportedModel(option.model, option.backend);
    }
    return {std::move(key), &found->second};
}

std::shared_ptr<AsrBackend> AsrActivationLifecycle::backendFor(const std::string& backendID)
{
    if (const auto found = backends_.find(backendID); found != backends_.end()) {
        return found->second;
    }
    const auto registration = registrations_.find(backendID);
    if (registration == registrations_.end()) {
        return nullptr;
    }
    auto backend = registration->second.makeBackend();
    backends_[registration->second.descriptor.id] = backend;
    return backend;
}

Task<void> AsrActivationLifecycle::unloadResidentOf(std::shared_ptr<AsrBackend> backend)
{
    co_await backend->unload();
    residentKey_.reset();
}

Task<std::shared_ptr<AsrBackend>> AsrActivationLifecycle::activate(BackendOption option, AsrProgressCallback progress,
                                                                   std::optional<std::int64_t> advisoryToken)
{
    const Validated validated = validate(option);
    const AsrModelKey key = validated.key;
    std::shared_ptr<AsrBackend> backend = backendFor(validated.registration->descriptor.id);

    if (residentKey_ == key) {
        co_return backend;
    }
    checkCancellation();
    if (isStale(advisoryToken)) {
        throw AsrActivationLifecycleError::advisorySuperseded();
    }
    if (residentKey_) {
        const AsrModelKey previous = *residentKey_;
        residentKey_.reset();
        if (auto previousBackend = backendFor(previous.backendID)) {
            co_await previousBackend->unload();
        }
        checkCancellation();
    }

    // A row in the download center shows at once for a model that is not on disk; for one that is,
    // only once its backend reports checking or downloading.
    const bool downloaded = isDownloaded_(option);
    std::shared_ptr<ModelDownloadTicket> ticket;
    std::shared_ptr<ModelDownloadTicketPhaseBridge> bridge;
    if (downloadCenter_) {
        ticket = downloadCenter_->makeTicket(ModelDownloadKind::asrModel, option.label);
        bridge = std::make_shared<ModelDownloadTicketPhaseBridge>(ticket, !downloaded);
        if (!downloaded) {
            ticket->begin();
        }
    }
    AsrProgressCallback backendProgress;
    if (progress || bridge) {
        auto relay = std::make_shared<ModelPreparationProgressRelay>([bridge, progress](const ModelPreparationProgress& value) {
            if (bridge) {
                bridge->forward(value);
            }
            if (progress) {
                progress(value);
            }
        });
        backendProgress = [relay](const ModelPreparationProgress& value) { relay->report(value); };
    }

    std::exception_ptr failure;
    try {
        co_await backend->prepare(key.modelID, backendProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ticket) {
            ticket->fail(isModelPreparationCancellation(failure));
        }
        co_await unloadResidentOf(backend);
        std::rethrow_exception(failure);
    }
    if (ticket) {
        ticket->complete();
    }
    if (beforeCommit_) {
        co_await beforeCommit_(key);
    }
    const bool cancelled = isCancelled();
    if (cancelled || isStale(advisoryToken)) {
        if (ticket) {
            ticket->fail(cancelled);
        }
        co_await unloadResidentOf(backend);
        if (cancelled) {
            throw CancellationError();
        }
        throw AsrActivationLifecycleError::advisorySuperseded();
    }
    residentKey_ = key;
    co_return backend;
}

Task<void> AsrActivationLifecycle::preload(BackendOption option, AsrProgressCallback progress,
                                           std::optional<std::int64_t> advisoryToken)
{
    const auto started = clock_.monotonicNow();
    const AsrOperationGate::Permit permit = co_await gate_.acquire();
    logLease("asr_activation_lease_acquired", option.backend, millisecondsSince(clock_, started));
    std::exception_ptr failure;
    try {
        checkCancellation();
        if (isStale(advisoryToken)) {
            throw AsrActivationLifecycleError::advisorySuperseded();
        }
        co_await activate(option, progress, advisoryToken);
    } catch (...) {
        failure = std::current_exception();
    }
    gate_.release(permit);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Task<SpeechTranscriptionResult> AsrActivationLifecycle::withActivatedBackend(
    BackendOption option, std::function<Task<SpeechTranscriptionResult>(std::shared_ptr<AsrBackend>)> operation)
{
    const auto started = clock_.monotonicNow();
    const AsrOperationGate::Permit permit = co_await gate_.acquire();
    logLease("asr_inference_lease_acquired", option.backend, millisecondsSince(clock_, started));
    std::exception_ptr failure;
    std::optional<SpeechTranscriptionResult> result;
    try {
        checkCancellation();
        std::shared_ptr<AsrBackend> backend = co_await activate(option, {}, std::nullopt);
        checkCancellation();
        const auto inferenceStarted = clock_.monotonicNow();
        try {
            result = co_await operation(backend);
            Log::app().publicNotice("asr_inference_finished",
                                    {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(option.backend)),
                                     LogPublicField::milliseconds("inference_ms", millisecondsSince(clock_, inferenceStarted))});
        } catch (...) {
            Log::app().publicError("asr_inference_failed",
                                   {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(option.backend)),
                                    LogPublicField::milliseconds("inference_ms", millisecondsSince(clock_, inferenceStarted))});
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    gate_.release(permit);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

Task<std::shared_ptr<NemotronStreamingLease>> AsrActivationLifecycle::beginNemotronStreaming(BackendOption option)
{
    const AsrOperationGate::Permit permit = co_await gate_.acquire();
    std::exception_ptr failure;
    std::shared_ptr<NemotronStreamingLease> lease;
    try {
        checkCancellation();
        std::shared_ptr<AsrBackend> backend = co_await activate(option, {}, std::nullopt);
        checkCancellation();
        auto streaming = std::dynamic_pointer_cast<NemotronStreamingBackend>(backend);
        if (!streaming) {
            throw AsrActivationLifecycleError::streamingUnsupported(option.backend);
        }
        lease = std::make_shared<NemotronStreamingLease>(UUID::random(), std::move(streaming));
        streamingPermits_.emplace(lease->id(), permit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        gate_.release(permit);
        std::rethrow_exception(failure);
    }
    co_return lease;
}

Task<void> AsrActivationLifecycle::endNemotronStreaming(std::shared_ptr<NemotronStreamingLease> lease)
{
    if (!lease) {
        co_return;
    }
    const auto found = streamingPermits_.find(lease->id());
    if (found == streamingPermits_.end()) {
        co_return;
    }
    const AsrOperationGate::Permit permit = found->second;
    streamingPermits_.erase(found);
    gate_.release(permit);
}

Task<void> AsrActivationLifecycle::shutdown()
{
    if (!shutdownStarted_) {
        shutdownStarted_ = true;
        gate_.beginShutdown();
    }
    co_await gate_.waitUntilClosed();
    if (!didUnloadForShutdown_) {
        didUnloadForShutdown_ = true;
        if (residentKey_) {
            const AsrModelKey resident = *residentKey_;
            residentKey_.reset();
            if (auto backend = backendFor(resident.backendID)) {
                co_await backend->unload();
            }
        }
    }
}

bool AsrActivationLifecycle::isShutdownQuiescent() const
{
    return shutdownStarted_ && didUnloadForShutdown_ && !residentKey_ && streamingPermits_.empty();
}

}  // namespace tandrel
