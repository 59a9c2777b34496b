#include "LlamaBridge/LlamaBridge.hpp"

#include <algorithm>
#include <mutex>

#include "TandrelCore/Logging/Log.hpp"
#include "chat.h"
#include "llama.h"

namespace tandrel::llama {

namespace {

[[noreturn]] void fail(LlamaBridgeError::Code code, std::string description) {
    throw LlamaBridgeError(code, std::move(description));
}

// The runtime's error lines say what is wrong with a file or a grammar; while a call that can
// fail that way runs on this thread they are collected for the error, never logged (free text).
thread_local std::string* runtimeErrors = nullptr;
// A cancelled decode makes the runtime log a failure; the caller gets the cancellation instead.
thread_local const std::stop_token* runningStop = nullptr;

struct CollectedErrors {
    std::string text;
    CollectedErrors() { runtimeErrors = &text; }
    ~CollectedErrors() { runtimeErrors = nullptr; }
    std::string reason(std::string_view fallback) const {
        std::string result = text.empty() ? std::string(fallback) : text;
        while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) {
            result.pop_back();
        }
        return result;
    }
};

void logFromRuntime(lm_ggml_log_level level, const char* text, void*) {
    if (level != LM_GGML_LOG_LEVEL_ERROR) {
        return;
    }
    if (runtimeErrors != nullptr) {
        runtimeErrors->append(text);
        return;
    }
    if (runningStop != nullptr && runningStop->stop_requested()) {
        return;
    }
    Log::app().publicError("llama_runtime_error");
}

void initializeRuntime() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(logFromRuntime, nullptr);
        llama_backend_init();
    });
}

bool stopRequested(void* token) { return static_cast<std::stop_token*>(token)->stop_requested(); }

struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const noexcept { llama_sampler_free(sampler); }
};

}  // namespace

LlamaBridgeError::LlamaBridgeError(Code code, std::string description)
    : Error("LlamaBridge", static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

struct ModelHandle {
    std::string file;
    llama_model* model = nullptr;
    llama_context* context = nullptr;
    const llama_vocab* vocab = nullptr;
    // The model's own chat template, rendered by llama.cpp's Jinja engine; null without one.
    common_chat_templates_ptr templates;
    int batchSize = 512;
    // The stop token of the call in progress, read by the abort callback.
    std::stop_token* stop = nullptr;
};

void ModelHandleDeleter::operator()(ModelHandle* handle) const noexcept {
    if (handle->context != nullptr) {
        llama_free(handle->context);
    }
    if (handle->model != nullptr) {
        llama_model_free(handle->model);
    }
    delete handle;
}

LanguageModel::LanguageModel(std::unique_ptr<ModelHandle, ModelHandleDeleter> handle) : handle_(std::move(handle)) {}

LanguageModel LanguageModel::load(const std::filesystem::path& modelFile, const ModelParams& params) {
    initializeRuntime();
    const std::string shown = modelFile.string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(modelFile, error)) {
        fail(LlamaBridgeError::Code::modelNotLoadable, "The language model file " + shown + " does not exist.");
    }
    std::unique_ptr<ModelHandle, ModelHandleDeleter> handle(new ModelHandle());
    handle->file = shown;
    CollectedErrors errors;
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    handle->model = llama_model_load_from_file(modelFile.c_str(), modelParams);
    if (handle->model == nullptr) {
        fail(LlamaBridgeError::Code::modelNotLoadable, "The language model file " + shown +
                                                           " is damaged or not a GGUF model: " +
                                                           errors.reason("llama.cpp rejected it."));
    }
    int contextLength = params.contextLength;
    int batchSize = params.batchSize;
    if (params.fitToTrainingContext) {
        const int trained = llama_model_n_ctx_train(handle->model);
        contextLength = trained > 0 ? std::min(contextLength, trained) : contextLength;
        batchSize = contextLength;
    }
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = static_cast<uint32_t>(contextLength);
    contextParams.n_batch = static_cast<uint32_t>(batchSize);
    contextParams.n_ubatch = static_cast<uint32_t>(batchSize);
    contextParams.n_threads = params.threads;
    contextParams.n_threads_batch = params.threads;
    contextParams.no_perf = true;
    handle->context = llama_init_from_model(handle->model, contextParams);
    if (handle->context == nullptr) {
        fail(LlamaBridgeError::Code::modelNotLoadable, "The language model " + shown + " cannot run here: " +
                                                           errors.reason("llama.cpp could not make a context."));
    }
    handle->vocab = llama_model_get_vocab(handle->model);
    handle->batchSize = batchSize;
    if (llama_model_chat_template(handle->model, nullptr) != nullptr) {
        try {
            handle->templates = common_chat_templates_init(handle->model, "");
        } catch (const std::exception&) {
            // A template Jinja cannot parse counts as none: applyChatTemplate says so.
        }
    }
    llama_set_abort_callback(
        handle->context, [](void* data) { auto* self = static_cast<ModelHandle*>(data); return self->stop != nullptr && stopRequested(self->stop); },
        handle.get());
    return LanguageModel(std::move(handle));
}

int LanguageModel::contextLength() const { return static_cast<int>(llama_n_ctx(handle_->context)); }

void LanguageModel::clearConversation() { llama_memory_clear(llama_get_memory(handle_->context), true); }

std::vector<std::int32_t> LanguageModel::tokenize(std::string_view text, bool addSpecial) const {
    const auto length = static_cast<int32_t>(text.size());
    std::vector<llama_token> tokens(text.size() + 2);
    int32_t count = llama_tokenize(handle_->vocab, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()),
                                   addSpecial, true);
    if (count < 0) {
        tokens.resize(static_cast<size_t>(-count));
        count = llama_tokenize(handle_->vocab, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()),
                               addSpecial, true);
    }
    tokens.resize(static_cast<size_t>(std::max(count, 0)));
    return {tokens.begin(), tokens.end()};
}

std::string LanguageModel::tokenText(std::int32_t token) const {
    std::string piece(16, '\0');
    int32_t length = llama_token_to_piece(handle_->vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
    if (length < 0) {
        piece.resize(static_cast<size_t>(-length));
        length = llama_token_to_piece(handle_->vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
    }
    piece.resize(static_cast<size_t>(std::max(length, 0)));
    return piece;
}

std::string LanguageModel::applyChatTemplate(const std::vector<ChatMessage>& messages, bool openAssistantTurn,
                                             bool enableThinking) const {
    if (llama_model_chat_template(handle_->model, nullptr) == nullptr) {
        fail(LlamaBridgeError::Code::noChatTemplate, "The language model " + handle_->file + " has no chat template.");
    }
    if (!handle_->templates) {
        fail(LlamaBridgeError::Code::noChatTemplate,
             "The chat template of the language model " + handle_->file + " cannot be read by llama.cpp's template engine.");
    }
    common_chat_templates_inputs inputs;
    for (const ChatMessage& message : messages) {
        common_chat_msg chat;
        chat.role = message.role;
        chat.content = message.content;
        inputs.messages.push_back(std::move(chat));
    }
    inputs.add_generation_prompt = openAssistantTurn;
    inputs.use_jinja = true;
    inputs.enable_thinking = enableThinking;
    try {
        return common_chat_templates_apply(handle_->templates.get(), inputs).prompt;
    } catch (const std::exception& error) {
        fail(LlamaBridgeError::Code::noChatTemplate,
             "The chat template of the language model " + handle_->file + " failed on this conversation: " + error.what());
    }
}

Generation LanguageModel::generate(std::string_view prompt, const SamplingParams& sampling, std::stop_token stop) {
    ModelHandle& self = *handle_;
    std::unique_ptr<llama_sampler, SamplerDeleter> chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (!sampling.grammar.empty()) {
        CollectedErrors errors;
        llama_sampler* grammar = llama_sampler_init_grammar(self.vocab, sampling.grammar.c_str(), "root");
        if (grammar == nullptr) {
            fail(LlamaBridgeError::Code::invalidGrammar, "The grammar does not parse: " + errors.reason("llama.cpp rejected it."));
        }
        llama_sampler_chain_add(chain.get(), grammar);
    }
    if (sampling.repeatPenalty != 1.0f) {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_penalties(sampling.repeatLastTokens, sampling.repeatPenalty, 0.0f, 0.0f));
    }
    if (sampling.temperature <= 0.0f) {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    } else {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(sampling.topK));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(sampling.topP, 1));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(sampling.minP, 1));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(sampling.temperature));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(sampling.seed));
    }

    std::vector<llama_token> tokens;
    for (std::int32_t token : tokenize(prompt, true)) {
        tokens.push_back(token);
    }
    const auto contextLength = static_cast<size_t>(llama_n_ctx(self.context));
    if (tokens.empty() || tokens.size() + static_cast<size_t>(sampling.maxTokens) > contextLength) {
        fail(LlamaBridgeError::Code::contextOverflow,
             "The prompt of " + std::to_string(tokens.size()) + " tokens and up to " + std::to_string(sampling.maxTokens) +
                 " generated tokens do not fit the context of " + std::to_string(contextLength) + " tokens.");
    }
    llama_memory_clear(llama_get_memory(self.context), true);
    self.stop = &stop;
    runningStop = &stop;
    struct ClearStop {
        ModelHandle& self;
        ~ClearStop() {
            self.stop = nullptr;
            runningStop = nullptr;
        }
    } clearStop{self};

    auto decode = [&](llama_token* data, size_t count) {
        const int32_t result = llama_decode(self.context, llama_batch_get_one(data, static_cast<int32_t>(count)));
        if (stop.stop_requested()) {
            fail(LlamaBridgeError::Code::cancelled, "The generation was cancelled.");
        }
        if (result != 0) {
            fail(LlamaBridgeError::Code::generationFailed,
                 "llama.cpp failed to evaluate the text (return code " + std::to_string(result) + ").");
        }
    };
    for (size_t start = 0; start < tokens.size(); start += static_cast<size_t>(self.batchSize)) {
        decode(tokens.data() + start, std::min(tokens.size() - start, static_cast<size_t>(self.batchSize)));
    }
    Generation generation;
    for (int step = 0; step < sampling.maxTokens; ++step) {
        if (stop.stop_requested()) {
            fail(LlamaBridgeError::Code::cancelled, "The generation was cancelled.");
        }
        llama_token token = llama_sampler_sample(chain.get(), self.context, -1);
        if (llama_vocab_is_eog(self.vocab, token)) {
            generation.endedByModel = true;
            break;
        }
        generation.tokens.push_back(token);
        std::string piece(16, '\0');
        int32_t length = llama_token_to_piece(self.vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
        if (length < 0) {
            piece.resize(static_cast<size_t>(-length));
            length = llama_token_to_piece(self.vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
        }
        generation.text.append(piece.data(), static_cast<size_t>(std::max(length, 0)));
        decode(&token, 1);
    }
    return generation;
}

}  // namespace tandrel::llama
