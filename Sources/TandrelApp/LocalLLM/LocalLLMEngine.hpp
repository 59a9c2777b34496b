#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/LocalLLM/Qwen3InferenceGate.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

namespace tandrel {

// Turns a system prompt and a user message into the reply of an on-device GGUF model run by
// llama.cpp. At most one model is resident and is reused while requests name the same file and
// context size; its gate admits one generation at a time, first come first served, each waiting
// at most 90 seconds. A pinned model is re-verified before it is loaded, and so is a browser
// model whose digest was recorded at download. An actor: its state lives on its own queue;
// loading and generating run on the background pool while the gate is held.
class LocalLLMEngine final : public Actor {
public:
    struct Request {
        std::filesystem::path modelURL;
        std::int64_t contextTokens = 8192;
        std::string system;
        std::string user;
        std::optional<AuthenticatedModelArtifact> authenticatedArtifact;
        // Set exactly when authenticatedArtifact is.
        std::optional<std::filesystem::path> artifactCacheDirectory;
        // The SHA-256 recorded when a browser model was downloaded; the file must still have it.
        std::optional<std::string> recordedSHA256;
    };

    static constexpr std::chrono::seconds gateWait{90};

    // One loaded model as the engine uses it; llama.cpp's unless a test gives another loader.
    class LoadedModel {
    public:
        virtual ~LoadedModel() = default;
        // The untrimmed reply to one system and one user turn in the model's chat layout;
        // empty when the prompt does not fit the context. A stop request ends it with
        // CancellationError. Blocking.
        virtual std::string reply(const std::string& system, const std::string& user, std::stop_token stop) = 0;
        virtual void clearConversation() = 0;
    };
    // Loads a GGUF file with a context of min(contextTokens, its training context); throws
    // LocalLLMError::modelLoadFailed. Blocking.
    using Loader = std::function<std::unique_ptr<LoadedModel>(const std::filesystem::path& file, int contextTokens, int threads)>;
    static Loader llamaLoader();

    // `threads`: processors used for generation and batch processing (0: every processor).
    explicit LocalLLMEngine(Clock& clock, int threads = 0, Loader loader = llamaLoader());
    ~LocalLLMEngine();

    // The process's engine, on the system clock.
    static LocalLLMEngine& shared();

    // The trimmed reply. Throws LocalLLMError, Qwen3InferenceGate::TimedOutError (the 90 s wait
    // ran out; it carries the queue depth), CancellationError (the caller was cancelled, also while generating) or
    // AuthenticatedModelArtifactError (a pinned file failed its check), each unchanged.
    Task<std::string> generate(Request request);

    // Observations for diagnostics and tests; any thread.
    std::size_t loadCount() const noexcept { return loads_.load(); }
    std::size_t waitingRequests() const { return gate_.waiterCount(); }
    bool isGenerating() const { return gate_.isProcessing(); }

private:
    Task<void> loadBot(const Request& request);

    int threads_;
    Loader loader_;
    // Its own, apart from the dictation post-processor's: the two models do not exclude each other.
    Qwen3InferenceGate gate_;
    std::shared_ptr<LoadedModel> bot_;
    std::optional<std::filesystem::path> loadedURL_;
    std::int64_t loadedContextTokens_ = 0;
    std::atomic<std::size_t> loads_{0};
};

// The development override of the local model file.
struct LocalLLMEnvironment {
    LocalLLMEnvironment() = delete;
    static constexpr const char* variable = "TANDREL_LOCAL_LLM_GGUF";
    // The file named by TANDREL_LOCAL_LLM_GGUF, trimmed, "~/" expanded to the home folder, made
    // absolute against the working directory and standardised; none when unset or blank.
    static std::optional<std::filesystem::path> overrideURL(const std::map<std::string, std::string>& environment);
    // The process environment as overrideURL reads it.
    static std::map<std::string, std::string> processEnvironment();
};

}  // namespace tandrel
