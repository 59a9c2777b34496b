#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/LocalLLM/Qwen3InferenceGate.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"

namespace tandrel {

// How the post-processor's chat instance runs its model: deterministic and stateless.
struct Qwen3ChatSettings {
    std::uint32_t seed = 7;
    int topK = 1;
    float topP = 1.0f;
    float temperature = 0.0f;
    float repeatPenalty = 1.0f;
    int repetitionLookBack = 64;
    int historyLimit = 0;  // no earlier turn is ever kept
    int maximumTokenCount = 1024;
    int threads = 4;
    // A GBNF grammar every generation must follow; empty lets the model write freely. Tests use it
    // to make a generated model answer an exact text.
    std::string grammar;
};

// One loaded model with the post-processor's system prompt installed in the model's own chat
// template. Not thread-safe: the owning manager's gate lets one generation at a time use it.
class Qwen3ChatInstance;

// The model configuration a load starts from.
struct Qwen3PostProcessorConfiguration {
    std::filesystem::path modelURL;
    std::string systemPrompt;
    std::optional<AuthenticatedModelArtifact> artifact;
    std::optional<std::filesystem::path> cacheDirectory;
    bool operator==(const Qwen3PostProcessorConfiguration&) const = default;
};

// Owns one chat instance over one model and runs one dictation rewrite at a time through its own
// gate. An actor on its own queue; it answers other calls while a generation runs, and the gate,
// not the actor, keeps a second dictation off the chat instance meanwhile.
class Qwen3PostProcessorManager final : public Actor {
public:
    static constexpr Clock::Duration gateTimeout = std::chrono::seconds(90);

    Qwen3PostProcessorManager(std::filesystem::path modelURL, std::string systemPrompt, Qwen3ChatSettings settings,
                              Clock& clock);
    ~Qwen3PostProcessorManager();

    // The cleaned rewrite of `text`. Throws the gate's time-out or CancellationError, the chat
    // instance's load error (Qwen3PostProcessorError modelNotLoadable) or runtime errors, and
    // outputRejected when the cleaned output fails the safety checks; the chat instance is reset
    // and the gate released before any error reaches the caller.
    Task<std::string> process(std::string text, std::optional<std::string> appContext);

    // The chat instance, opened on first call; throws modelNotLoadable. Call on the manager's
    // queue, or before the manager is shared.
    std::shared_ptr<Qwen3ChatInstance> loadBot();

    const std::filesystem::path& modelURL() const { return modelURL_; }
    const std::string& systemPrompt() const { return systemPrompt_; }
    Qwen3InferenceGate& inferenceGate() { return inferenceGate_; }

private:
    const std::filesystem::path modelURL_;
    const std::string systemPrompt_;
    const Qwen3ChatSettings settings_;
    std::shared_ptr<Qwen3ChatInstance> bot_;
    Qwen3InferenceGate inferenceGate_;
};

// The dictation post-processor: holds the model configuration and loads at most one manager per
// configuration, which callers share. An actor on its own queue. A reconfiguration or shutdown
// drops the manager and cancels a load in flight; a load that finishes after either never
// installs its manager.
class Qwen3PostProcessor final : public Actor {
public:
    // A development override (Qwen3PostProcessorConfig::devOverrideURL) replaces `modelURL` and
    // leaves artifact and cache directory empty.
    Qwen3PostProcessor(std::filesystem::path modelURL, std::string systemPrompt,
                       std::optional<AuthenticatedModelArtifact> artifact,
                       std::optional<std::filesystem::path> cacheDirectory, Qwen3ChatSettings settings = {},
                       Clock& clock = defaultClock());

    // Stores a changed configuration (with the override applied as at construction), dropping the
    // manager and cancelling a load in flight; identical values change nothing.
    Task<void> reconfigure(std::filesystem::path modelURL, std::string systemPrompt,
                           std::optional<AuthenticatedModelArtifact> artifact,
                           std::optional<std::filesystem::path> cacheDirectory);

    // The manager of the current configuration, loading it (model opened) when needed; callers
    // that arrive during a load share it. Throws modelNotFound, modelNotLoadable, the artifact
    // store's errors (incompleteInstall when the verified copy is not the model file) and
    // CancellationError when a shutdown overtook the load. A failed load is retried next call.
    Task<std::shared_ptr<Qwen3PostProcessorManager>> loadManager();

    // Drops the manager and cancels a load in flight; a later loadManager loads again.
    Task<void> shutdown();

    Task<Qwen3PostProcessorConfiguration> configuration();

    enum class State { idle, loading, loaded };
    Task<State> state();

private:
    struct LoadTaskState {
        std::uint64_t id;
        Qwen3PostProcessorConfiguration configuration;
        Task<std::shared_ptr<Qwen3PostProcessorManager>> task;
    };

    static Clock& defaultClock();
    static Qwen3PostProcessorConfiguration resolved(Qwen3PostProcessorConfiguration requested);
    static Task<std::shared_ptr<Qwen3PostProcessorManager>> loadBody(Qwen3PostProcessorConfiguration configuration,
                                                                      Qwen3ChatSettings settings, Clock* clock);
    Task<std::shared_ptr<Qwen3PostProcessorManager>> finishLoad(LoadTaskState state);
    bool holdsLoad(std::uint64_t id) const { return loadTask_ && loadTask_->id == id; }
    void dropManagerAndLoad();

    Qwen3PostProcessorConfiguration configuration_;
    const Qwen3ChatSettings settings_;
    Clock& clock_;
    std::shared_ptr<Qwen3PostProcessorManager> manager_;
    std::optional<LoadTaskState> loadTask_;
    std::uint64_t nextLoadID_ = 1;
};

}  // namespace tandrel
