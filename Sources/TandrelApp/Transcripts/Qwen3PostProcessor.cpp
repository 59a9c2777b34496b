#include "TandrelApp/Transcripts/Qwen3PostProcessor.hpp"

#include <system_error>
#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "LlamaBridge/LlamaBridge.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessorOutputCleaner.hpp"
#include "TandrelApp/Transcripts/TranscriptText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

class Qwen3ChatInstance {
public:
    static std::shared_ptr<Qwen3ChatInstance> open(const fs::path& modelFile, std::string systemPrompt,
                                                   const Qwen3ChatSettings& settings)
    {
        llama::ModelParams params = llama::LanguageModel::defaultParams();
        params.contextLength = settings.maximumTokenCount;
        params.threads = settings.threads;
        llama::LanguageModel model = llama::LanguageModel::load(modelFile, params);
        auto instance = std::shared_ptr<Qwen3ChatInstance>(new Qwen3ChatInstance(std::move(model), std::move(systemPrompt), settings));
        // The model's own template must render, or no generation can run.
        (void)instance->templatedPrompt("");
        return instance;
    }

    // The whole prompt of one turn: the system prompt and `input`, with no earlier turn, the
    // assistant's turn opened and thinking suppressed.
    std::string templatedPrompt(std::string_view input) const
    {
        return model_.applyChatTemplate({{"system", systemPrompt_}, {"user", std::string(input)}}, true, false);
    }

    // Generates the answer to `input`; output() holds it afterwards.
    void respond(std::string_view input, std::stop_token stop)
    {
        const std::string prompt = templatedPrompt(input);
        llama::SamplingParams sampling;
        sampling.seed = settings_.seed;
        sampling.topK = settings_.topK;
        sampling.topP = settings_.topP;
        sampling.minP = 0.0f;
        sampling.temperature = settings_.temperature;
        sampling.repeatPenalty = settings_.repeatPenalty;
        sampling.repeatLastTokens = settings_.repetitionLookBack;
        sampling.grammar = settings_.grammar;
        const auto promptTokens = static_cast<int>(model_.countTokens(prompt)) + 1;
        sampling.maxTokens = std::max(settings_.maximumTokenCount - promptTokens, 1);
        output_ = model_.generate(prompt, sampling, std::move(stop)).text;
    }

    const std::string& output() const { return output_; }

    // Forgets the last answer; with a history limit of 0 no turn is ever kept.
    void reset() { output_.clear(); }

private:
    Qwen3ChatInstance(llama::LanguageModel model, std::string systemPrompt, Qwen3ChatSettings settings)
        : model_(std::move(model)), systemPrompt_(std::move(systemPrompt)), settings_(std::move(settings))
    {
    }

    llama::LanguageModel model_;
    const std::string systemPrompt_;
    const Qwen3ChatSettings settings_;
    std::string output_;
};

namespace {

// Runs the blocking generation off the manager's queue; the gate keeps the instance to one caller.
Task<std::string> generateOnPool(std::shared_ptr<Qwen3ChatInstance> bot, std::string input)
{
    co_await BackgroundPool::shared().schedule();
    try {
        bot->respond(input, currentStopToken());
    } catch (const llama::LlamaBridgeError& error) {
        if (error.errorCode() == llama::LlamaBridgeError::Code::cancelled) {
            throw CancellationError();
        }
        throw;
    }
    co_return bot->output();
}

}  // namespace

Qwen3PostProcessorManager::Qwen3PostProcessorManager(fs::path modelURL, std::string systemPrompt,
                                                     Qwen3ChatSettings settings, Clock& clock)
    : Actor("com.pavik.tandrel.postprocessor-manager"),
      modelURL_(std::move(modelURL)),
      systemPrompt_(std::move(systemPrompt)),
      settings_(std::move(settings)),
      inferenceGate_(clock)
{
}

Qwen3PostProcessorManager::~Qwen3PostProcessorManager() = default;

std::shared_ptr<Qwen3ChatInstance> Qwen3PostProcessorManager::loadBot()
{
    if (bot_) {
        return bot_;
    }
    try {
        bot_ = Qwen3ChatInstance::open(modelURL_, systemPrompt_, settings_);
    } catch (const llama::LlamaBridgeError&) {
        throw Qwen3PostProcessorError::modelNotLoadable(modelURL_);
    }
    return bot_;
}

Task<std::string> Qwen3PostProcessorManager::process(std::string text, std::optional<std::string> appContext)
{
    co_await inferenceGate_.acquire(gateTimeout);
    std::shared_ptr<Qwen3ChatInstance> bot;
    std::string raw;
    try {
        checkCancellation();
        bot = loadBot();
    } catch (...) {
        inferenceGate_.release();
        throw;
    }
    const std::string framed = Qwen3PostProcessorConfig::formatInput(text, appContext);
    try {
        raw = co_await generateOnPool(bot, framed);
    } catch (...) {
        bot->reset();
        inferenceGate_.release();
        throw;
    }
    const std::string cleaned = Qwen3PostProcessorOutputCleaner::clean(raw);
    const bool verbose = Qwen3PostProcessorLogging::isVerboseEnabled();
    if (verbose) {
        Log::app().publicNotice("postprocessor_generation_completed",
                                {LogPublicField::count("prompt_characters", TranscriptText::codePointCount(bot->templatedPrompt(framed))),
                                 LogPublicField::count("raw_output_characters", TranscriptText::codePointCount(raw)),
                                 LogPublicField::count("cleaned_output_characters", TranscriptText::codePointCount(cleaned))});
    }
    // The instance is reset before the gate passes on, so the next holder starts clean.
    bot->reset();
    inferenceGate_.release();
    if (Qwen3PostProcessorOutputCleaner::shouldFallbackToInput(cleaned, text)) {
        if (verbose) {
            Log::app().publicNotice("postprocessor_output_rejected", {LogPublicField::constant("reason", "safety_check")});
        }
        throw Qwen3PostProcessorError::outputRejected();
    }
    co_return cleaned;
}

Clock& Qwen3PostProcessor::defaultClock() { return SystemClock::shared(); }

Qwen3PostProcessorConfiguration Qwen3PostProcessor::resolved(Qwen3PostProcessorConfiguration requested)
{
    if (std::optional<fs::path> override = Qwen3PostProcessorConfig::devOverrideURL()) {
        return {*override, std::move(requested.systemPrompt), std::nullopt, std::nullopt};
    }
    return requested;
}

Qwen3PostProcessor::Qwen3PostProcessor(fs::path modelURL, std::string systemPrompt,
                                       std::optional<AuthenticatedModelArtifact> artifact,
                                       std::optional<fs::path> cacheDirectory, Qwen3ChatSettings settings, Clock& clock)
    : Actor("com.pavik.tandrel.postprocessor"),
      configuration_(resolved({std::move(modelURL), std::move(systemPrompt), std::move(artifact), std::move(cacheDirectory)})),
      settings_(std::move(settings)),
      clock_(clock)
{
}

void Qwen3PostProcessor::dropManagerAndLoad()
{
    manager_.reset();
    if (loadTask_) {
        loadTask_->task.cancel();
        loadTask_.reset();
    }
}

Task<void> Qwen3PostProcessor::reconfigure(fs::path modelURL, std::string systemPrompt,
                                           std::optional<AuthenticatedModelArtifact> artifact,
                                           std::optional<fs::path> cacheDirectory)
{
    Qwen3PostProcessorConfiguration next =
        resolved({std::move(modelURL), std::move(systemPrompt), std::move(artifact), std::move(cacheDirectory)});
    if (next == configuration_) {
        co_return;
    }
    configuration_ = std::move(next);
    dropManagerAndLoad();
}

Task<void> Qwen3PostProcessor::shutdown()
{
    dropManagerAndLoad();
    co_return;
}

Task<Qwen3PostProcessorConfiguration> Qwen3PostProcessor::configuration() { co_return configuration_; }

Task<Qwen3PostProcessor::State> Qwen3PostProcessor::state()
{
    co_return manager_ ? State::loaded : loadTask_ ? State::loading : State::idle;
}

Task<std::shared_ptr<Qwen3PostProcessorManager>> Qwen3PostProcessor::loadManager()
{
    if (manager_) {
        co_return manager_;
    }
    if (!loadTask_) {
        Task<std::shared_ptr<Qwen3PostProcessorManager>> task = loadBody(configuration_, settings_, &clock_);
        loadTask_ = LoadTaskState{nextLoadID_++, configuration_, task};
        task.start(BackgroundPool::shared());
    }
    co_return co_await finishLoad(*loadTask_);
}

Task<std::shared_ptr<Qwen3PostProcessorManager>> Qwen3PostProcessor::loadBody(Qwen3PostProcessorConfiguration configuration,
                                                                              Qwen3ChatSettings settings, Clock* clock)
{
    if (configuration.artifact && configuration.cacheDirectory) {
        const fs::path verified =
            AuthenticatedModelArtifactStore::authenticateForRuntime(*configuration.artifact, *configuration.cacheDirectory);
        if (verified.lexically_normal() != configuration.modelURL.lexically_normal()) {
            throw AuthenticatedModelArtifactError::incompleteInstall(configuration.modelURL);
        }
    } else {
        std::error_code error;
        if (!fs::exists(configuration.modelURL, error)) {
            throw Qwen3PostProcessorError::modelNotFound(configuration.modelURL);
        }
    }
    auto manager = std::make_shared<Qwen3PostProcessorManager>(configuration.modelURL, configuration.systemPrompt,
                                                               std::move(settings), *clock);
    // Open the model now, so that the first dictation does not wait for it.
    (void)manager->loadBot();
    co_return manager;
}

Task<std::shared_ptr<Qwen3PostProcessorManager>> Qwen3PostProcessor::finishLoad(LoadTaskState state)
{
    std::shared_ptr<Qwen3PostProcessorManager> loaded;
    try {
        loaded = co_await state.task;
    } catch (...) {
        if (holdsLoad(state.id)) {
            loadTask_.reset();
        }
        throw;
    }
    if (state.configuration != configuration_) {
        if (holdsLoad(state.id)) {
            loadTask_.reset();
        }
        co_return co_await loadManager();
    }
    if (manager_) {
        co_return manager_;
    }
    if (holdsLoad(state.id)) {
        manager_ = std::move(loaded);
        loadTask_.reset();
        co_return manager_;
    }
    throw CancellationError();
}

}  // namespace tandrel
