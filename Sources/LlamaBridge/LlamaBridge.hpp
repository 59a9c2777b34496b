#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Concurrency/Error.hpp"

// The one header over llama.cpp. A `LanguageModel` owns one loaded GGUF and one context: give
// each queue its own.
namespace tandrel::llama {

class LlamaBridgeError : public Error {
public:
    enum class Code {
        modelNotLoadable = 1,  // the file is missing or not a GGUF model llama.cpp can run
        noChatTemplate,        // the model has no chat template, or one llama.cpp cannot render
        invalidGrammar,        // the GBNF grammar does not parse
        contextOverflow,       // prompt and generation do not fit the context
        cancelled,             // the stop token was set during the call
        generationFailed,      // the runtime failed; the description has its return code
    };
    LlamaBridgeError(Code code, std::string description);
    Code errorCode() const noexcept { return code_; }

private:
    Code code_;
};

struct ModelParams {
    int contextLength = 2048;
    int threads = 1;
    int batchSize = 512;
    // Context and batch both become min(contextLength, the model's training context).
    bool fitToTrainingContext = false;
};

// The samplers run in this order: repetition penalties, top-k, top-p, min-p, temperature, then a
// seeded draw. A temperature of 0 picks the most likely token instead. A grammar (GBNF, root
// rule "root") restricts every step to tokens it allows.
struct SamplingParams {
    int maxTokens = 256;
    float temperature = 0.0f;
    int topK = 40;
    float topP = 0.95f;
    float minP = 0.05f;
    float repeatPenalty = 1.0f;  // 1 = off
    int repeatLastTokens = 64;
    std::uint32_t seed = 0;
    std::string grammar;
};

struct ChatMessage {
    std::string role;  // "system", "user" or "assistant"
    std::string content;
};

struct Generation {
    std::string text;
    std::vector<std::int32_t> tokens;
    bool endedByModel = false;  // the model (or the grammar) ended it, not maxTokens
};

struct ModelHandleDeleter {
    void operator()(struct ModelHandle* handle) const noexcept;
};

class LanguageModel {
public:
    static ModelParams defaultParams() { return {}; }

    // Loads a GGUF file. Throws modelNotLoadable naming the file and what is wrong with it.
    static LanguageModel load(const std::filesystem::path& modelFile, const ModelParams& params = defaultParams());

    // Tokens of `text`; `addSpecial` adds the model's start token, special tokens written in the
    // text (such as "<|im_start|>") are parsed as such.
    std::vector<std::int32_t> tokenize(std::string_view text, bool addSpecial = true) const;
    std::size_t countTokens(std::string_view text) const { return tokenize(text, false).size(); }
    std::string tokenText(std::int32_t token) const;

    // The conversation as the model's own (Jinja) chat template writes it, with the assistant's
    // turn opened at the end when `openAssistantTurn`. `enableThinking` is passed to templates
    // that know it (enable_thinking); reasoning models then skip their thinking block when false.
    std::string applyChatTemplate(const std::vector<ChatMessage>& messages, bool openAssistantTurn = true,
                                  bool enableThinking = false) const;

    // The context the model was loaded with, in tokens.
    int contextLength() const;
    // Drops the cached context of the last generation.
    void clearConversation();

    // Continues `prompt`. Setting `stop` ends the call promptly with `cancelled`.
    Generation generate(std::string_view prompt, const SamplingParams& sampling = {}, std::stop_token stop = {});

    explicit LanguageModel(std::unique_ptr<ModelHandle, ModelHandleDeleter> handle);

private:
    std::unique_ptr<ModelHandle, ModelHandleDeleter> handle_;
};

}  // namespace tandrel::llama
