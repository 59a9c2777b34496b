#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Actor.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"
#include "WhisperBridge/WhisperBridge.hpp"

namespace tandrel {

// Downloads (through the authenticated store), repairs, loads and runs Parakeet TDT 0.6B
// (version 2 or 3) on whisper.cpp's Parakeet implementation. Blocking runtime work runs on the
// background pool; a cancelled task ends its transcription through the runtime's abort callback.
class SonvikTranscriber final : public Actor {
public:
    class TranscriberError : public Error {
    public:
        static TranscriberError notLoaded();

    private:
        explicit TranscriberError(std::string description);
    };

    using ModelResolver = std::function<std::shared_ptr<const SpeechEngineModel>(int version)>;

    struct Options {
        ModelResolver resolveModel;
        int threads = 4;
        DownloadEnvironment download = DownloadEnvironment::standard();
        static Options standard();
    };

    explicit SonvikTranscriber(Options options = Options::standard());

    Task<void> loadModels(int version, AsrProgressCallback progress);
    Task<SpeechTranscriptionResult> transcribe(std::filesystem::path audioURL);
    Task<void> unload();

private:
    static Task<void> loadOn(SonvikTranscriber& self, int version, AsrProgressCallback progress);
    static Task<SpeechTranscriptionResult> transcribeOn(SonvikTranscriber& self, std::filesystem::path audioURL);
    static Task<void> unloadOn(SonvikTranscriber& self);

    Options options_;
    std::shared_ptr<whisper::Recognizer> asrManager_;
    std::optional<int> loadedVersion_;
};

// Parakeet as an AsrBackend under the backend id "sonvik".
class SonvikAsrBackend final : public Actor, public AsrBackend {
public:
    explicit SonvikAsrBackend(std::shared_ptr<SonvikTranscriber> transcriber = std::make_shared<SonvikTranscriber>());

    // Version 2 for a model id containing "v2", else version 3.
    static int parakeetVersion(const std::string& model);

    Task<void> prepare(std::string model, AsrProgressCallback progress) override;
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override;
    Task<void> unload() override;

private:
    static Task<void> prepareOn(SonvikAsrBackend& self, std::string model, AsrProgressCallback progress);

    std::shared_ptr<SonvikTranscriber> transcriber_;
};

}  // namespace tandrel
