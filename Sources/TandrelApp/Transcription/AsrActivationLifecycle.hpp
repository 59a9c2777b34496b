#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/AsrOperationGate.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The identity of one loadable model.
struct AsrModelKey {
    std::string backendID;
    std::string modelID;
    bool operator==(const AsrModelKey&) const = default;
};

class AsrActivationLifecycleError : public Error {
public:
    static constexpr const char* kDomain = "AsrActivationLifecycle";
    enum class Case : std::int64_t { streamingUnsupported = 1, advisorySuperseded = 2 };

    // The streaming request's entry runs on a backend that cannot stream.
    static AsrActivationLifecycleError streamingUnsupported(std::string backendID);
    // An advisory warm-up was overtaken by a newer one.
    static AsrActivationLifecycleError advisorySuperseded();

    Case errorCase() const noexcept { return static_cast<Case>(code()); }
    const std::string& backendID() const noexcept { return backendID_; }

private:
    AsrActivationLifecycleError(Case errorCase, std::string description, std::string backendID);
    std::string backendID_;
};

// Dictation's chunk-by-chunk transcription over a streaming backend activated for it.
class NemotronStreamingTranscribing {
public:
    virtual ~NemotronStreamingTranscribing() = default;
    virtual Task<std::shared_ptr<AsrStreamState>> makeStreamState() = 0;
    virtual Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state) = 0;
};

// A live streaming dictation's hold on the gate: while it lives, every other model operation waits.
class NemotronStreamingLease final : public NemotronStreamingTranscribing {
public:
    NemotronStreamingLease(UUID id, std::shared_ptr<NemotronStreamingBackend> backend)
        : id_(id), backend_(std::move(backend)) {}

    const UUID& id() const { return id_; }
    const std::shared_ptr<NemotronStreamingBackend>& backend() const { return backend_; }

    Task<std::shared_ptr<AsrStreamState>> makeStreamState() override { return backend_->makeStreamState(); }
    Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state) override
    {
        return backend_->transcribeChunk(std::move(samples), std::move(state));
    }

private:
    UUID id_;
    std::shared_ptr<NemotronStreamingBackend> backend_;
};

// Keeps at most one speech model resident and serialises everything that uses one: every warm-up,
// inference scope and streaming lease holds the single permit of its own gate, in arrival order.
// An actor: state changes only on its executor. Activations are serialised by the gate, not the
// actor, so while one is suspended the actor still answers the other calls.
class AsrActivationLifecycle final : public Actor {
public:
    using BeforeCommit = std::function<Task<void>(AsrModelKey)>;
    using DownloadedCheck = std::function<bool(const BackendOption&)>;

    // `clock` times the lease waits and inference durations. `downloadCenter`, when given, gets a
    // row for every model preparation; `isDownloaded` says whether an entry's files are on disk
    // (the catalogue's own check by default). The actor runs on a serial queue of its own.
    AsrActivationLifecycle(std::vector<AsrBackendRegistration> registrations, Clock& clock,
                           BeforeCommit beforeCommit = {}, std::shared_ptr<ModelDownloadCenter> downloadCenter = {},
                           DownloadedCheck isDownloaded = {});
    // The same on a given executor (a test's manual executor).
    AsrActivationLifecycle(Executor& executor, std::vector<AsrBackendRegistration> registrations, Clock& clock,
                           BeforeCommit beforeCommit = {}, std::shared_ptr<ModelDownloadCenter> downloadCenter = {},
                           DownloadedCheck isDownloaded = {});

    // A new advisory generation: every token handed out before is stale. Any thread.
    std::int64_t beginAdvisoryRequest();

    // Loads and warms the entry's model. With a token, gives up with advisorySuperseded once a
    // newer token exists: on getting the permit, before unloading the resident model, or after
    // preparing (the new model is then unloaded again).
    Task<void> preload(BackendOption option, AsrProgressCallback progress = {},
                       std::optional<std::int64_t> advisoryToken = std::nullopt);

    // Activates the entry's model and runs `operation` on it while the gate is held. The
    // operation must not call back into the lifecycle: it would wait for itself.
    Task<SpeechTranscriptionResult> withActivatedBackend(
        BackendOption option, std::function<Task<SpeechTranscriptionResult>(std::shared_ptr<AsrBackend>)> operation);

    // Activates a streaming entry and keeps the gate until endNemotronStreaming.
    Task<std::shared_ptr<NemotronStreamingLease>> beginNemotronStreaming(BackendOption option);
    // Gives the lease's permit back; a second end, or another lifecycle's lease, does nothing.
    Task<void> endNemotronStreaming(std::shared_ptr<NemotronStreamingLease> lease);

    // Closes the gate (every queued request fails with AsyncGateError::shutdown), waits for the
    // holder, a live streaming lease included, and unloads the resident model once.
    Task<void> shutdown();
    // On the actor: shutdown finished, nothing resident, no lease left.
    bool isShutdownQuiescent() const;

    // On the actor: the model currently loaded.
    const std::optional<AsrModelKey>& residentKey() const { return residentKey_; }

private:
    struct Validated {
        AsrModelKey key;
        const AsrBackendRegistration* registration;
    };

    void install(std::vector<AsrBackendRegistration> registrations, BeforeCommit beforeCommit,
                 std::shared_ptr<ModelDownloadCenter> downloadCenter, DownloadedCheck isDownloaded);
    Validated validate(const BackendOption& option) const;
    std::shared_ptr<AsrBackend> backendFor(const std::string& backendID);
    Task<std::shared_ptr<AsrBackend>> activate(BackendOption option, AsrProgressCallback progress,
                                               std::optional<std::int64_t> advisoryToken);
    bool isStale(const std::optional<std::int64_t>& advisoryToken) const;
    Task<void> unloadResidentOf(std::shared_ptr<AsrBackend> backend);

    std::map<std::string, AsrBackendRegistration> registrations_;
    Clock& clock_;
    AsrOperationGate gate_;
    BeforeCommit beforeCommit_;
    std::shared_ptr<ModelDownloadCenter> downloadCenter_;
    DownloadedCheck isDownloaded_;
    std::map<std::string, std::shared_ptr<AsrBackend>> backends_;
    std::optional<AsrModelKey> residentKey_;
    std::atomic<std::int64_t> advisoryGeneration_{0};
    std::map<UUID, AsrOperationGate::Permit> streamingPermits_;
    bool shutdownStarted_ = false;
    bool didUnloadForShutdown_ = false;
};

}  // namespace tandrel
