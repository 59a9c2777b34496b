#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"

#include <fcntl.h>

#include <limits>
#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "LlamaBridge/LlamaBridge.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelApp/LocalLLM/ASCIIText.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

extern char** environ;

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// Hashes the whole file; its digest must still be the one recorded at download.
void verifyRecordedDigest(const fs::path& model, const std::string& expected) {
    struct stat status {};
    auto descriptor = model_store::openRegularFile(model, false, status);
    if (!descriptor) {
        throw LocalLLMError::modelLoadFailed(model);
    }
    std::string digest;
    try {
        digest = model_store::sha256Hex(descriptor->get(), [] { checkCancellation(); });
    } catch (const platform::SystemError&) {
        throw LocalLLMError::modelLoadFailed(model);
    }
    if (digest != expected) {
        throw LocalLLMError::modelFileChanged(model);
    }
}

Task<fs::path> authenticateOnPool(AuthenticatedModelArtifact artifact, fs::path cacheDirectory) {
    co_await BackgroundPool::shared().schedule();
    co_return AuthenticatedModelArtifactStore::authenticateForRuntime(artifact, cacheDirectory);
}

Task<void> verifyDigestOnPool(fs::path model, std::string expected) {
    co_await BackgroundPool::shared().schedule();
    verifyRecordedDigest(model, expected);
}

// llama.cpp with the engine's sampling: seed 42, top-k 40, top-p 0.9, temperature 0.3, a
// repetition penalty of 1.1 over the last 64 tokens, no length limit but the context.
class LlamaLoadedModel final : public LocalLLMEngine::LoadedModel {
public:
    LlamaLoadedModel(llama::LanguageModel model, fs::path file) : model_(std::move(model)), file_(std::move(file)) {}

    std::string reply(const std::string& system, const std::string& user, std::stop_token stop) override {
        std::string prompt;
        try {
            prompt = model_.applyChatTemplate({{"system", system}, {"user", user}}, true, false);
        } catch (const llama::LlamaBridgeError&) {
            throw LocalLLMError::modelLoadFailed(file_);
        }
        const auto promptTokens = static_cast<std::int64_t>(model_.tokenize(prompt, true).size());
        const std::int64_t room = model_.contextLength() - promptTokens;
        if (room <= 0) {
            return {};
        }
        llama::SamplingParams sampling;
        sampling.maxTokens = static_cast<int>(room);
        sampling.temperature = 0.3f;
        sampling.topK = 40;
        sampling.topP = 0.9f;
        sampling.minP = 0.0f;
        sampling.repeatPenalty = 1.1f;
        sampling.repeatLastTokens = 64;
        sampling.seed = 42;
        try {
            return model_.generate(prompt, sampling, std::move(stop)).text;
        } catch (const llama::LlamaBridgeError& error) {
            if (error.errorCode() == llama::LlamaBridgeError::Code::cancelled) {
                throw CancellationError();
            }
            throw;
        }
    }

    void clearConversation() override { model_.clearConversation(); }

private:
    llama::LanguageModel model_;
    fs::path file_;
};

Task<std::shared_ptr<LocalLLMEngine::LoadedModel>> loadOnPool(LocalLLMEngine::Loader loader, fs::path model,
                                                              int contextTokens, int threads) {
    co_await BackgroundPool::shared().schedule();
    co_return std::shared_ptr<LocalLLMEngine::LoadedModel>(loader(model, contextTokens, threads));
}

// Thinking stays off, so the reply holds only the answer. The conversation is cleared
// afterwards on every path.
Task<std::string> generateOnPool(std::shared_ptr<LocalLLMEngine::LoadedModel> model, std::string system, std::string user) {
    co_await BackgroundPool::shared().schedule();
    struct ClearAfterwards {
        LocalLLMEngine::LoadedModel& model;
        ~ClearAfterwards() { model.clearConversation(); }
    } clear{*model};
    co_return model->reply(system, user, currentStopToken());
}

}  // namespace

LocalLLMEngine::Loader LocalLLMEngine::llamaLoader() {
    return [](const fs::path& file, int contextTokens, int threads) -> std::unique_ptr<LoadedModel> {
        llama::ModelParams params = llama::LanguageModel::defaultParams();
        params.contextLength = contextTokens;
        params.batchSize = contextTokens;
        params.fitToTrainingContext = true;
        params.threads = threads;
        try {
            return std::make_unique<LlamaLoadedModel>(llama::LanguageModel::load(file, params), file);
        } catch (const llama::LlamaBridgeError&) {
            throw LocalLLMError::modelLoadFailed(file);
        }
    };
}

LocalLLMEngine::LocalLLMEngine(Clock& clock, int threads, Loader loader)
    : Actor("com.pavik.tandrel.local-llm-engine"),
      threads_(threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
      loader_(std::move(loader)),
      gate_(clock) {}

LocalLLMEngine::~LocalLLMEngine() = default;

LocalLLMEngine& LocalLLMEngine::shared() {
    static LocalLLMEngine* engine = new LocalLLMEngine(SystemClock::shared());
    return *engine;
}

Task<std::string> LocalLLMEngine::generate(Request request) {
    co_await gate_.acquire(std::chrono::duration_cast<Clock::Duration>(gateWait));
    std::exception_ptr failure;
    std::string reply;
    try {
        checkCancellation();
        co_await loadBot(request);
        reply = co_await generateOnPool(bot_, request.system, request.user);
    } catch (...) {
        failure = std::current_exception();
    }
    gate_.release();
    if (failure) {
        std::rethrow_exception(failure);
    }
    reply = ascii::trimmed(reply);
    if (reply.empty()) {
        throw LocalLLMError::emptyOutput();
    }
    co_return reply;
}

Task<void> LocalLLMEngine::loadBot(const Request& request) {
    if (bot_ && loadedURL_ == request.modelURL && loadedContextTokens_ == request.contextTokens) {
        co_return;
    }
    if (request.contextTokens <= 0 || request.contextTokens > std::numeric_limits<std::int32_t>::max()) {
        throw LocalLLMError::modelLoadFailed(request.modelURL);
    }
    fs::path file = request.modelURL;
    if (request.authenticatedArtifact && request.artifactCacheDirectory) {
        const fs::path verified = co_await authenticateOnPool(*request.authenticatedArtifact, *request.artifactCacheDirectory);
        if (verified.lexically_normal() != request.modelURL.lexically_normal()) {
            throw LocalLLMError::modelLoadFailed(request.modelURL);
        }
        file = verified;
    } else if (request.authenticatedArtifact || request.artifactCacheDirectory) {
        throw LocalLLMError::modelLoadFailed(request.modelURL);
    } else if (request.recordedSHA256) {
        co_await verifyDigestOnPool(file, *request.recordedSHA256);
    }
    // Only one model is ever resident: the old one goes before the next is read.
    bot_.reset();
    loadedURL_.reset();
    loadedContextTokens_ = 0;
    bot_ = co_await loadOnPool(loader_, file, static_cast<int>(request.contextTokens), threads_);
    loadedURL_ = file;
    loadedContextTokens_ = request.contextTokens;
    loads_.fetch_add(1);
}

std::optional<fs::path> LocalLLMEnvironment::overrideURL(const std::map<std::string, std::string>& environment) {
    const auto found = environment.find(variable);
    if (found == environment.end()) {
        return std::nullopt;
    }
    std::string path = ascii::trimmed(found->second);
    if (path.empty()) {
        return std::nullopt;
    }
    fs::path file;
    if (path == "~") {
        file = AppPaths::homeDirectoryURL();
    } else if (path.rfind("~/", 0) == 0) {
        file = AppPaths::homeDirectoryURL() / path.substr(2);
    } else {
        file = path;
    }
    if (file.is_relative()) {
        std::error_code error;
        file = fs::current_path(error) / file;
    }
    return file.lexically_normal();
}

std::map<std::string, std::string> LocalLLMEnvironment::processEnvironment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            values.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return values;
}

}  // namespace tandrel
