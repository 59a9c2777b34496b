#include "PrivacyFilterKit/OpenAIPrivacyFilterRuntime.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "OpenAIPrivacyFilterTokenizerBridge/OpenAIPrivacyFilterTokenizerBridge.hpp"
#include "Platform/Files/Files.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace {

constexpr const char* kTokenizerPathVariable = "TANDREL_OPF_TOKENIZER_LIBRARY_PATH";

std::filesystem::path programDirectory() {
    const auto executable = platform::Files::runningExecutable();
    return executable ? executable->parent_path() : std::filesystem::path();
}

// Tags of a class after "outside".
enum class Tag { begin, inside, end, single };

}  // namespace

OpenAIPrivacyFilterRuntimeFiles OpenAIPrivacyFilterRuntimeFiles::standard() {
    const auto program = programDirectory();
    OpenAIPrivacyFilterRuntimeFiles files;
    files.onnxRuntimeLibrary = onnx::installedRuntimeLibrary(program);
    files.model = AppPaths::modelCacheDirectoryURL() / "openai-privacy-filter" / "model.onnx";
    const char* tokenizer = std::getenv(kTokenizerPathVariable);
    files.tokenizerLibrary = tokenizer != nullptr && *tokenizer != '\0' ? std::filesystem::path(tokenizer)
                                                                        : program / "libtandrel_opf_tokenizer.so";
    return files;
}

struct OpenAIPrivacyFilterRuntime::Loaded {
    std::shared_ptr<onnx::Runtime> runtime;
    std::unique_ptr<onnx::Session> session;
    std::shared_ptr<opf::Tokenizer> tokenizer;
    bool takesAttentionMask = false;
    std::string logitsName;
    std::int64_t window = 512;
};

OpenAIPrivacyFilterRuntime::OpenAIPrivacyFilterRuntime(std::function<OpenAIPrivacyFilterRuntimeFiles()> locate)
    : locate_(std::move(locate)) {}

OpenAIPrivacyFilterRuntime::~OpenAIPrivacyFilterRuntime() = default;

const std::shared_ptr<OpenAIPrivacyFilterRuntime>& OpenAIPrivacyFilterRuntime::shared() {
    static const auto runtime = std::make_shared<OpenAIPrivacyFilterRuntime>(&OpenAIPrivacyFilterRuntimeFiles::standard);
    return runtime;
}

OpenAIPrivacyFilterRuntime::Loaded& OpenAIPrivacyFilterRuntime::loadedLocked() {
    if (loaded_) {
        return *loaded_;
    }
    const OpenAIPrivacyFilterRuntimeFiles files = locate_();
    auto loaded = std::make_unique<Loaded>();
    StaticText failedPart = "model";
    try {
        if (!std::filesystem::is_regular_file(files.model)) {
            throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::modelUnavailable);
        }
        failedPart = "tokenizer";
        loaded->tokenizer = opf::Tokenizer::load(files.tokenizerLibrary);
        failedPart = "runtime";
        loaded->runtime = onnx::Runtime::load(files.onnxRuntimeLibrary);
        failedPart = "model";
        loaded->session = std::make_unique<onnx::Session>(onnx::Session::open(loaded->runtime, files.model));
    } catch (const std::exception&) {
        Log::summary().publicError("privacy_filter_unavailable", {LogPublicField::constant("component", failedPart)});
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::modelUnavailable);
    }
    const auto& inputs = loaded->session->inputNames();
    const auto& outputs = loaded->session->outputNames();
    if (std::ranges::find(inputs, "input_ids") == inputs.end() || outputs.empty()) {
        Log::summary().publicError("privacy_filter_unavailable", {LogPublicField::constant("component", "model_signature")});
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::modelUnavailable);
    }
    loaded->takesAttentionMask = std::ranges::find(inputs, "attention_mask") != inputs.end();
    loaded->logitsName = std::ranges::find(outputs, "logits") != outputs.end() ? "logits" : outputs.front();
    loaded->window = std::max<std::int64_t>(1, files.maxSequenceLength);
    loaded_ = std::move(loaded);
    Log::summary().publicNotice("privacy_filter_loaded");
    return *loaded_;
}

std::vector<PrivacyFilterSpan> OpenAIPrivacyFilterRuntime::detectLocked(Loaded& loaded, const std::string& text,
                                                                        std::stop_token stop) {
    const std::vector<opf::Token> tokens = loaded.tokenizer->tokenize(text);
    std::vector<std::int64_t> classes;
    classes.reserve(tokens.size());
    for (std::size_t first = 0; first < tokens.size(); first += static_cast<std::size_t>(loaded.window)) {
        const std::size_t count = std::min(tokens.size() - first, static_cast<std::size_t>(loaded.window));
        std::vector<std::int64_t> ids(count);
        for (std::size_t i = 0; i < count; ++i) {
            ids[i] = tokens[first + i].id;
        }
        std::vector<onnx::Tensor> inputs{{"input_ids", {1, static_cast<std::int64_t>(count)}, std::move(ids)}};
        if (loaded.takesAttentionMask) {
            inputs.push_back({"attention_mask", {1, static_cast<std::int64_t>(count)}, std::vector<std::int64_t>(count, 1)});
        }
        const auto outputs = loaded.session->run(inputs, {loaded.logitsName}, stop);
        const auto& logits = outputs.at(0);
        if (logits.shape.size() != 3 || logits.shape[0] != 1 || logits.shape[1] != static_cast<std::int64_t>(count) ||
            logits.shape[2] != classCount) {
            Log::summary().publicError("privacy_filter_output_shape_unexpected",
                                       {LogPublicField::count("dimensions", static_cast<std::int64_t>(logits.shape.size()))});
            throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::inferenceFailed);
        }
        const auto& values = logits.floats();
        for (std::size_t t = 0; t < count; ++t) {
            const auto row = values.begin() + static_cast<std::ptrdiff_t>(t * classCount);
            classes.push_back(std::max_element(row, row + classCount) - row);
        }
    }

    // Begin or single opens a span, inside or end continues one of the same label (or opens it,
    // so that a missed begin loses nothing), end or single closes it, outside ends it.
    std::vector<PrivacyFilterSpan> spans;
    bool open = false;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (classes[t] == 0) {
            open = false;
            continue;
        }
        const auto label = allPrivacyLabelCases[static_cast<std::size_t>((classes[t] - 1) / 4)];
        const auto tag = static_cast<Tag>((classes[t] - 1) % 4);
        const bool continues = open && spans.back().label == label && (tag == Tag::inside || tag == Tag::end);
        if (continues) {
            spans.back().end = tokens[t].end;
        } else {
            spans.push_back({tokens[t].start, tokens[t].end, label});
        }
        open = tag == Tag::begin || tag == Tag::inside;
    }
    return spans;
}

std::vector<std::vector<PrivacyFilterSpan>> OpenAIPrivacyFilterRuntime::detectSpansNow(const std::vector<std::string>& texts,
                                                                                         std::stop_token stop) {
    std::lock_guard lock(mutex_);
    Loaded& loaded = loadedLocked();
    std::vector<std::vector<PrivacyFilterSpan>> result;
    result.reserve(texts.size());
    try {
        for (const std::string& text : texts) {
            if (stop.stop_requested()) {
                throw CancellationError();
            }
            result.push_back(detectLocked(loaded, text, stop));
        }
    } catch (const onnx::ONNXRuntimeError& error) {
        if (error.errorCode() == onnx::ONNXRuntimeError::Code::cancelled) {
            throw CancellationError();
        }
        Log::summary().publicError("privacy_filter_inference_failed", {LogPublicField::errorCode(error.code())});
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::inferenceFailed);
    } catch (const opf::TokenizerError& error) {
        Log::summary().publicError("privacy_filter_tokenizer_failed", {LogPublicField::errorCode(error.code())});
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::inferenceFailed);
    }
    return result;
}

Task<std::vector<std::vector<PrivacyFilterSpan>>> OpenAIPrivacyFilterRuntime::detectSpans(std::vector<std::string> texts) {
    co_await BackgroundPool::shared().schedule();
    co_return detectSpansNow(texts, currentStopToken());
}

}  // namespace tandrel
