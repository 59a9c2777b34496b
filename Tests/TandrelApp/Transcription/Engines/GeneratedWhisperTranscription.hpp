#pragma once

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Concurrency/SystemClock.hpp"
#include "Engines/EngineTestSupport.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel::testing {

// whisper.cpp options that finish quickly on random weights: two threads, no temperature
// fallbacks, eight tokens a segment; models under `scratch`/"models", downloads through
// `scratch`/"tmp", the model pinned by `record`.
inline WhisperRunTranscriber::Options quickWhisperOptions(const std::filesystem::path& scratch, std::string record)
{
    std::filesystem::create_directories(scratch / "tmp");
    WhisperRunTranscriber::Options options;
    options.resolveModel = [root = scratch / "models", record = std::move(record)](const std::string& model) {
        return SpeechEngineModel::whisper(model, root, record);
    };
    options.params.threads = 2;
    // Random weights would otherwise run every temperature fallback to the token limit.
    options.params.temperatureIncrement = 0.0f;
    options.params.maxTokensPerSegment = 8;
    options.download = DownloadEnvironment::standard();
    options.download.temporaryDirectory = scratch / "tmp";
    return options;
}

// The speech model of the end-to-end tests: whisper.cpp on a model generated into
// `folder`/"whisper" and served by a model host on loopback, behind a real transcription
// coordinator, tuned to finish a meeting quickly. The generated file also serves as a local
// model folder (TANDREL_WHISPER_MODEL_DIR) for a test that needs the model to count as
// downloaded.
class GeneratedWhisperTranscription {
public:
    // `options` for the coordinator (a post-processor stand-in, say).
    explicit GeneratedWhisperTranscription(const std::filesystem::path& folder, TranscriptionCoordinator::Options options = {})
        : modelFolder(folder / "whisper"),
          host_{"ggerganov/whisper.cpp", "ggml-tiny.en.bin", generatedModel(modelFolder)}
    {
        const auto whisper = std::make_shared<WhisperRunTranscriber>(quickWhisperOptions(folder, host_.record));
        std::vector<AsrBackendRegistration> registrations;
        registrations.push_back(AsrBackendRegistry::registration(
            {"whisper", "Whisper", {}, 1},
            [whisper]() -> std::shared_ptr<AsrBackend> { return std::make_shared<WhisperRunAsrBackend>(whisper); }));
        coordinator = std::make_shared<TranscriptionCoordinator>(
            std::make_shared<AsrActivationLifecycle>(std::move(registrations), SystemClock::shared()), std::move(options));
    }

    static BackendOption backend() { return *BackendOption::resolve("whisper", "tiny.en"); }

    // Writes the generated model into `folder` unless it holds it already: processes that share
    // the model call this before the first of them builds its engine.
    static void writeModelOnce(const std::filesystem::path& folder)
    {
        const std::filesystem::path model = folder / "whisper" / "ggml-tiny.en.bin";
        if (!std::filesystem::exists(model)) {
            std::filesystem::create_directories(model.parent_path());
            test::writeTinyWhisperModel(model);
        }
    }

    const std::filesystem::path modelFolder;
    std::shared_ptr<TranscriptionCoordinator> coordinator;

private:
    static std::string generatedModel(const std::filesystem::path& modelFolder)
    {
        writeModelOnce(modelFolder.parent_path());
        return test::fileBytes(modelFolder / "ggml-tiny.en.bin");
    }

    test::PinnedModelHost host_;
};

}  // namespace tandrel::testing
