#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Concurrency/Actor.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"
#include "WhisperBridge/WhisperBridge.hpp"

namespace tandrel {

// Finds, downloads (through the authenticated store), repairs, loads, warms up and runs one
// Whisper model on whisper.cpp. At most one model is loaded. Blocking runtime work runs on the
// background pool; a cancelled task ends its transcription through the runtime's abort callback.
class WhisperRunTranscriber final : public Actor {
public:
    class TranscriberError : public Error {
    public:
        enum class Case { transcriptionFailed = 1, notLoaded = 2 };
        static TranscriberError transcriptionFailed(const std::string& message);
        static TranscriberError notLoaded();
        Case errorCase() const noexcept { return static_cast<Case>(code()); }

    private:
        TranscriberError(Case errorCase, std::string description);
    };

    using ModelResolver = std::function<std::shared_ptr<const SpeechEngineModel>(const std::string& modelName)>;

    struct Options {
        // The model of a name (both name forms give the same one); the standard one places it
        // below the model cache and pins it from the engine catalogue.
        ModelResolver resolveModel;
        // The runtime's settings; language is chosen per model.
        whisper::TranscriptionParams params = [] {
            auto standard = whisper::Recognizer::defaultParams();
            standard.threads = 4;
            return standard;
        }();
        DownloadEnvironment download = DownloadEnvironment::standard();
        static Options standard();
    };

    explicit WhisperRunTranscriber(Options options = Options::standard());

    Task<void> loadModel(std::string modelName, AsrProgressCallback progress);
    // The text of the whole file and the processing time in seconds.
    Task<std::pair<std::string, double>> transcribe(std::filesystem::path wavURL);
    // One second of silence through the loaded model; nothing without one.
    Task<void> warmup();
    Task<void> unload();

    bool isModelDownloaded(const std::string& modelName) const;
    // Removes the model's folder; a folder that cannot be removed is left.
    void deleteModel(const std::string& modelName) const;

private:
    static Task<void> loadOn(WhisperRunTranscriber& self, std::string modelName, AsrProgressCallback progress);
    static Task<std::pair<std::string, double>> transcribeOn(WhisperRunTranscriber& self, std::filesystem::path wavURL);
    static Task<void> warmupOn(WhisperRunTranscriber& self);
    static Task<void> unloadOn(WhisperRunTranscriber& self);
    std::string transcribeSamples(const std::vector<float>& samples);

    Options options_;
    std::shared_ptr<whisper::Recognizer> whisperRun_;
    std::optional<std::string> loadedModel_;
};

// The Whisper models as an AsrBackend under the backend id "whisper".
class WhisperRunAsrBackend final : public Actor, public AsrBackend {
public:
    explicit WhisperRunAsrBackend(std::shared_ptr<WhisperRunTranscriber> transcriber =
                                      std::make_shared<WhisperRunTranscriber>());

    Task<void> prepare(std::string model, AsrProgressCallback progress) override;
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override;
    Task<void> unload() override;

private:
    static Task<void> prepareOn(WhisperRunAsrBackend& self, std::string model, AsrProgressCallback progress);
    static Task<SpeechTranscriptionResult> transcribeOn(WhisperRunAsrBackend& self, AsrRequest request);
    static Task<void> unloadOn(WhisperRunAsrBackend& self);

    std::shared_ptr<WhisperRunTranscriber> transcriber_;
};

}  // namespace tandrel
