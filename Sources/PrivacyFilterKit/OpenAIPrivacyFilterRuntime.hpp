#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "PrivacyFilterKit/PrivacyFilterSpanDetecting.hpp"

namespace tandrel {

// Where the privacy filter's three components are: ONNX Runtime, the token-classification model and
// the tokenizer library whose ids the model reads.
struct OpenAIPrivacyFilterRuntimeFiles {
    std::filesystem::path onnxRuntimeLibrary;
    std::filesystem::path model;
    std::filesystem::path tokenizerLibrary;
    // Tokens per model run; longer texts run in consecutive windows.
    std::int64_t maxSequenceLength = 512;

    // The installed components: ONNX Runtime installed with the program, the model in the model cache, the
    // tokenizer library from TANDREL_OPF_TOKENIZER_LIBRARY_PATH or beside the program.
    static OpenAIPrivacyFilterRuntimeFiles standard();
};

// The on-device privacy filter: a token classifier over the tokenizer's ids whose classes are
// "outside" (0) and, for each PrivacyLabel in order, begin, inside, end and single (1 + 4 * label
// + tag). The components are loaded at the first detection and again after a failed load, so that a
// model installed later is used without a restart; with a component missing every detection fails
// with modelUnavailable and nothing else stands in for the model. Thread-safe; runs one model
// call at a time, on the background pool.
class OpenAIPrivacyFilterRuntime final : public PrivacyFilterSpanDetecting {
public:
    static constexpr std::int64_t classCount = 1 + 4 * static_cast<std::int64_t>(allPrivacyLabelCases.size());

    explicit OpenAIPrivacyFilterRuntime(std::function<OpenAIPrivacyFilterRuntimeFiles()> locate);
    ~OpenAIPrivacyFilterRuntime() override;

    // The runtime of the installed components, shared by the whole process.
    static const std::shared_ptr<OpenAIPrivacyFilterRuntime>& shared();

    Task<std::vector<std::vector<PrivacyFilterSpan>>> detectSpans(std::vector<std::string> texts) override;

    // The same, on the calling thread; `stop` ends a model run with CancellationError.
    std::vector<std::vector<PrivacyFilterSpan>> detectSpansNow(const std::vector<std::string>& texts, std::stop_token stop);

private:
    struct Loaded;
    Loaded& loadedLocked();
    std::vector<PrivacyFilterSpan> detectLocked(Loaded& loaded, const std::string& text, std::stop_token stop);

    std::function<OpenAIPrivacyFilterRuntimeFiles()> locate_;
    std::mutex mutex_;
    std::unique_ptr<Loaded> loaded_;
};

}  // namespace tandrel
