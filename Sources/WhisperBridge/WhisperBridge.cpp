#include "WhisperBridge/WhisperBridge.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include "TandrelCore/Logging/Log.hpp"
#include "parakeet.h"
#include "ggml.h"
#include "whisper.h"

namespace tandrel::whisper {

namespace {

[[noreturn]] void fail(WhisperBridgeError::Code code, std::string description) {
    throw WhisperBridgeError(code, std::move(description));
}

// The loader's own error lines say what is wrong with a file; while a load runs on this thread
// they are collected for the error, never logged (they are free text).
thread_local std::string* loadErrors = nullptr;
// A cancelled run makes the runtime log a failure; the caller gets the cancellation instead.
thread_local const std::stop_token* runningStop = nullptr;

void logFromRuntime(wsp_ggml_log_level level, const char* text, void*) {
    if (level != WSP_GGML_LOG_LEVEL_ERROR) {
        return;
    }
    if (loadErrors != nullptr) {
        loadErrors->append(text);
        return;
    }
    if (runningStop != nullptr && runningStop->stop_requested()) {
        return;
    }
    Log::whisperRun().publicError("whisper_runtime_error");
}

void routeRuntimeLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(logFromRuntime, nullptr);
        parakeet_log_set(logFromRuntime, nullptr);
    });
}

// whisper.cpp and Parakeet read a legacy ggml file without checking for its end: a truncated file
// loads as a model without weights. This walks the file's layout first and says what is wrong.
// Both files are: magic, int32 header, mel filters, [Parakeet: window, TDT durations], vocabulary,
// then weight records to the end of the file.
std::string legacyFileProblem(const std::filesystem::path& file, ModelKind kind) {
    std::ifstream in(file, std::ios::binary);
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file));
    auto readInt = [&](std::int32_t& value) { return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value)); };
    auto skip = [&](std::uint64_t bytes) {
        const auto position = static_cast<std::uint64_t>(in.tellg());
        if (bytes > size - position) {
            return false;
        }
        in.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
        return true;
    };
    std::int32_t value = 0;
    // The magic number, then 11 header fields for whisper, 15 for Parakeet.
    std::vector<std::int32_t> header(kind == ModelKind::whisper ? 12 : 16);
    for (auto& field : header) {
        if (!readInt(field)) {
            return "it ends inside its header.";
        }
    }
    std::int32_t mels = 0;
    std::int32_t bins = 0;
    if (!readInt(mels) || !readInt(bins) || mels < 0 || bins < 0 ||
        !skip(static_cast<std::uint64_t>(mels) * static_cast<std::uint64_t>(bins) * sizeof(float))) {
        return "it ends inside its mel filters.";
    }
    if (kind == ModelKind::parakeet) {
        constexpr size_t durationsField = 14;
        std::int32_t window = 0;
        if (!readInt(window) || window < 0 || !skip(static_cast<std::uint64_t>(window) * sizeof(float))) {
            return "it ends inside its window function.";
        }
        if (header[durationsField] < 0 || !skip(static_cast<std::uint64_t>(header[durationsField]) * sizeof(std::uint32_t))) {
            return "it ends inside its durations.";
        }
    }
    std::int32_t words = 0;
    if (!readInt(words) || words < 0) {
        return "it ends before its vocabulary.";
    }
    for (std::int32_t word = 0; word < words; ++word) {
        if (!readInt(value) || value < 0 || !skip(static_cast<std::uint64_t>(value))) {
            return "it ends inside its vocabulary.";
        }
    }
    int tensors = 0;
    while (static_cast<std::uint64_t>(in.tellg()) < size) {
        std::int32_t dims = 0;
        std::int32_t nameLength = 0;
        std::int32_t type = 0;
        if (!readInt(dims) || !readInt(nameLength) || !readInt(type) || dims < 0 || dims > 4 || nameLength < 0 ||
            type < 0 || type >= WSP_GGML_TYPE_COUNT || wsp_ggml_blck_size(static_cast<wsp_ggml_type>(type)) == 0) {
            return "its weight " + std::to_string(tensors) + " has a damaged header.";
        }
        std::uint64_t elements = 1;
        for (std::int32_t dim = 0; dim < dims; ++dim) {
            if (!readInt(value) || value < 0) {
                return "its weight " + std::to_string(tensors) + " has a damaged header.";
            }
            elements *= static_cast<std::uint64_t>(value);
        }
        std::string name(static_cast<size_t>(nameLength), '\0');
        if (!in.read(name.data(), nameLength)) {
            return "it ends inside the name of its weight " + std::to_string(tensors) + ".";
        }
        const auto wsType = static_cast<wsp_ggml_type>(type);
        if (!skip(elements * wsp_ggml_type_size(wsType) / static_cast<std::uint64_t>(wsp_ggml_blck_size(wsType)))) {
            return "it ends inside its weight " + name + " (the file is incomplete).";
        }
        ++tensors;
    }
    if (tensors == 0) {
        return "it holds no weights (the file is incomplete).";
    }
    return {};
}

bool stopRequested(void* token) { return static_cast<std::stop_token*>(token)->stop_requested(); }

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

WhisperBridgeError::WhisperBridgeError(Code code, std::string description)
    : Error("WhisperBridge", static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

struct RecognizerHandle {
    ModelKind kind;
    whisper_context* whisper = nullptr;
    parakeet_context* parakeet = nullptr;
};

void RecognizerHandleDeleter::operator()(RecognizerHandle* handle) const noexcept {
    if (handle->whisper != nullptr) {
        whisper_free(handle->whisper);
    }
    if (handle->parakeet != nullptr) {
        parakeet_free(handle->parakeet);
    }
    delete handle;
}

Recognizer::Recognizer(std::unique_ptr<RecognizerHandle, RecognizerHandleDeleter> handle) : handle_(std::move(handle)) {}

Recognizer Recognizer::load(const std::filesystem::path& modelFile, ModelKind kind) {
    routeRuntimeLogs();
    const std::string shown = modelFile.string();
    const char* kindName = kind == ModelKind::whisper ? "whisper" : "Parakeet";
    std::error_code error;
    if (!std::filesystem::is_regular_file(modelFile, error)) {
        fail(WhisperBridgeError::Code::modelNotLoadable, std::string("The ") + kindName + " model file " + shown + " does not exist.");
    }
    std::uint32_t magic = 0;
    std::ifstream(modelFile, std::ios::binary).read(reinterpret_cast<char*>(&magic), sizeof magic);
    if (magic != 0x67676d6c) {
        fail(WhisperBridgeError::Code::modelNotLoadable,
             std::string("The ") + kindName + " model file " + shown + " is not a ggml model file (it does not start with the ggml magic number).");
    }
    if (const std::string problem = legacyFileProblem(modelFile, kind); !problem.empty()) {
        fail(WhisperBridgeError::Code::modelNotLoadable, std::string("The ") + kindName + " model file " + shown + " is damaged: " + problem);
    }
    std::string errors;
    loadErrors = &errors;
    std::unique_ptr<RecognizerHandle, RecognizerHandleDeleter> handle(new RecognizerHandle{kind});
    if (kind == ModelKind::whisper) {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        handle->whisper = whisper_init_from_file_with_params(modelFile.c_str(), params);
    } else {
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        handle->parakeet = parakeet_init_from_file_with_params(modelFile.c_str(), params);
    }
    loadErrors = nullptr;
    if (handle->whisper == nullptr && handle->parakeet == nullptr) {
        fail(WhisperBridgeError::Code::modelNotLoadable,
             std::string("The ") + kindName + " model file " + shown + " is damaged or not a " + kindName +
                 " model: " + (errors.empty() ? std::string("the loader rejected it.") : trimmed(errors)));
    }
    return Recognizer(std::move(handle));
}

ModelKind Recognizer::kind() const noexcept { return handle_->kind; }

std::vector<Segment> Recognizer::transcribe(std::span<const float> samples, const TranscriptionParams& params,
                                            std::stop_token stop) {
    if (samples.empty()) {
        fail(WhisperBridgeError::Code::invalidAudio, "There is no audio to transcribe.");
    }
    for (float sample : samples) {
        if (!std::isfinite(sample)) {
            fail(WhisperBridgeError::Code::invalidAudio, "The audio to transcribe holds samples that are not numbers.");
        }
    }
    if (stop.stop_requested()) {
        fail(WhisperBridgeError::Code::cancelled, "The transcription was cancelled.");
    }
    runningStop = &stop;
    struct ClearRunningStop {
        ~ClearRunningStop() { runningStop = nullptr; }
    } clearRunningStop;
    std::vector<Segment> segments;
    // Times come from the model's own timestamp tokens; a poor model can place them outside the
    // audio, so they are held to it.
    const double duration = static_cast<double>(samples.size()) / sampleRate;
    auto timed = [duration](Segment& segment, std::int64_t start, std::int64_t end) {
        // Both runtimes count time in 10 ms steps.
        segment.startSeconds = std::clamp(static_cast<double>(start) / 100.0, 0.0, duration);
        segment.endSeconds = std::clamp(static_cast<double>(end) / 100.0, segment.startSeconds, duration);
    };
    if (handle_->kind == ModelKind::whisper) {
        whisper_context* context = handle_->whisper;
        whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        full.n_threads = params.threads;
        full.language = params.language.c_str();
        full.no_timestamps = !params.timestamps;
        full.max_tokens = params.maxTokensPerSegment;
        full.temperature_inc = params.temperatureIncrement;
        full.print_progress = false;
        full.print_realtime = false;
        full.print_special = false;
        full.print_timestamps = false;
        full.abort_callback = stopRequested;
        full.abort_callback_user_data = &stop;
        const int result = whisper_full(context, full, samples.data(), static_cast<int>(samples.size()));
        if (stop.stop_requested()) {
            fail(WhisperBridgeError::Code::cancelled, "The transcription was cancelled.");
        }
        if (result != 0) {
            fail(WhisperBridgeError::Code::transcriptionFailed,
                 "whisper.cpp failed to transcribe the audio (return code " + std::to_string(result) + ").");
        }
        for (int segment = 0; segment < whisper_full_n_segments(context); ++segment) {
            Segment& out = segments.emplace_back();
            timed(out, whisper_full_get_segment_t0(context, segment), whisper_full_get_segment_t1(context, segment));
            out.text = whisper_full_get_segment_text(context, segment);
            for (int token = 0; token < whisper_full_n_tokens(context, segment); ++token) {
                out.tokens.push_back({whisper_full_get_token_id(context, segment, token),
                                      whisper_full_get_token_text(context, segment, token),
                                      whisper_full_get_token_p(context, segment, token)});
            }
        }
    } else {
        parakeet_context* context = handle_->parakeet;
        parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        full.n_threads = params.threads;
        full.abort_callback = stopRequested;
        full.abort_callback_user_data = &stop;
        const int result = parakeet_full(context, full, samples.data(), static_cast<int>(samples.size()));
        if (stop.stop_requested()) {
            fail(WhisperBridgeError::Code::cancelled, "The transcription was cancelled.");
        }
        if (result != 0) {
            fail(WhisperBridgeError::Code::transcriptionFailed,
                 "Parakeet failed to transcribe the audio (return code " + std::to_string(result) + ").");
        }
        for (int segment = 0; segment < parakeet_full_n_segments(context); ++segment) {
            Segment& out = segments.emplace_back();
            timed(out, parakeet_full_get_segment_t0(context, segment), parakeet_full_get_segment_t1(context, segment));
            out.text = parakeet_full_get_segment_text(context, segment);
            for (int token = 0; token < parakeet_full_n_tokens(context, segment); ++token) {
                out.tokens.push_back({parakeet_full_get_token_id(context, segment, token),
                                      parakeet_full_get_token_text(context, segment, token),
                                      parakeet_full_get_token_p(context, segment, token)});
            }
        }
    }
    return segments;
}

}  // namespace tandrel::whisper
