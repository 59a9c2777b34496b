#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Error.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/SonvikProgressMapper.hpp"

namespace tandrel {

// A loaded Qwen3 ASR recogniser: text of 16 kHz samples, with an optional language and a limit
// on the new tokens. Blocking; one call at a time.
class Qwen3Recognizer {
public:
    virtual ~Qwen3Recognizer() = default;
    virtual std::string transcribe(std::span<const float> samples, const std::optional<std::string>& language,
                                   int maxNewTokens, std::stop_token stop) = 0;
};

// What the recogniser's runtime offers: the int8 variant's default cache folder, whether its
// files are there, a download (forced or not) with the toolkit's progress, and a load. Blocking.
struct Qwen3Runtime {
    std::function<std::filesystem::path()> defaultCacheDirectory;
    std::function<bool(const std::filesystem::path&)> modelsExist;
    std::function<std::filesystem::path(bool force, const SonvikToolkitProgressHandler&, std::stop_token)> download;
    std::function<std::shared_ptr<Qwen3Recognizer>(const std::filesystem::path&)> load;

    // This platform's: no runtime here runs the model, so every step says so.
    static Qwen3Runtime standard();
};

// Downloads, loads, warms up and runs the Qwen3 ASR recogniser; the runtime's work runs on the
// background pool.
class Qwen3AsrTranscriber final : public Actor {
public:
    class TranscriberError : public Error {
    public:
        static TranscriberError notLoaded();

    private:
        explicit TranscriberError(std::string description);
    };

    static constexpr int maxNewTokens = 512;

    explicit Qwen3AsrTranscriber(Qwen3Runtime runtime = Qwen3Runtime::standard());

    Task<void> loadModels(AsrProgressCallback progress);
    // The text and the processing time in seconds.
    Task<std::pair<std::string, double>> transcribe(std::filesystem::path wavURL);
    Task<void> unload();

private:
    static Task<void> loadOn(Qwen3AsrTranscriber& self, AsrProgressCallback progress);
    static Task<std::pair<std::string, double>> transcribeOn(Qwen3AsrTranscriber& self, std::filesystem::path wavURL);
    static Task<void> unloadOn(Qwen3AsrTranscriber& self);

    Qwen3Runtime runtime_;
    std::shared_ptr<Qwen3Recognizer> manager_;
};

// Qwen3 ASR as the backend "qwen"; its result is text only, as one untimed segment.
class Qwen3AsrBackend final : public Actor, public AsrBackend {
public:
    explicit Qwen3AsrBackend(std::shared_ptr<Qwen3AsrTranscriber> transcriber = std::make_shared<Qwen3AsrTranscriber>());

    Task<void> prepare(std::string model, AsrProgressCallback progress) override;
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override;
    Task<void> unload() override;

private:
    static Task<void> prepareOn(Qwen3AsrBackend& self, std::string model, AsrProgressCallback progress);
    static Task<SpeechTranscriptionResult> transcribeOn(Qwen3AsrBackend& self, AsrRequest request);

    std::shared_ptr<Qwen3AsrTranscriber> transcriber_;
};

}  // namespace tandrel
