#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"

// The one header over whisper.cpp and its ggml Parakeet-TDT implementation. A `Recognizer` owns
// one loaded model and one inference state: give each queue its own.
namespace tandrel::whisper {

class WhisperBridgeError : public Error {
public:
    enum class Code {
        modelNotLoadable = 1,  // the model file is missing or not a model of the given kind
        invalidAudio,          // no samples, or samples that are not finite
        cancelled,             // the stop token was set during the call
        transcriptionFailed,   // the runtime failed; the description has its return code
    };
    WhisperBridgeError(Code code, std::string description);
    Code errorCode() const noexcept { return code_; }

private:
    Code code_;
};

enum class ModelKind { whisper, parakeet };

struct Token {
    std::int32_t id = 0;
    std::string text;
    float probability = 0.0f;
};

struct Segment {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::string text;
    std::vector<Token> tokens;
};

struct TranscriptionParams {
    int threads = 1;
    std::string language = "en";  // whisper only
    bool timestamps = true;       // whisper only; Parakeet always times its tokens
    int maxTokensPerSegment = 0;  // whisper only; 0 = no limit
    // whisper only: the temperature step of its fallback decoding; 0 turns the fallback off.
    float temperatureIncrement = 0.2f;
};

struct RecognizerHandleDeleter {
    void operator()(struct RecognizerHandle* handle) const noexcept;
};

class Recognizer {
public:
    static TranscriptionParams defaultParams() { return {}; }

    // Loads a model file. Throws modelNotLoadable naming the file and what is wrong with it.
    static Recognizer load(const std::filesystem::path& modelFile, ModelKind kind);

    ModelKind kind() const noexcept;

    // Transcribes 16 kHz mono samples. Setting `stop` ends the call promptly with `cancelled`.
    std::vector<Segment> transcribe(std::span<const float> samples, const TranscriptionParams& params = defaultParams(),
                                    std::stop_token stop = {});

    explicit Recognizer(std::unique_ptr<RecognizerHandle, RecognizerHandleDeleter> handle);

private:
    std::unique_ptr<RecognizerHandle, RecognizerHandleDeleter> handle_;
};

inline constexpr int sampleRate = 16000;

}  // namespace tandrel::whisper
