#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

// The streaming English transducer (preprocessor, cache-aware encoder, decoder, joint) run on ONNX
// Runtime: 560 ms chunks, greedy decoding with at most 10 tokens per encoded frame. The model
// folder holds "preprocessor.onnx", "encoder/encoder_int8.onnx", "decoder.onnx", "joint.onnx" and
// "tokenizer.json"; integer tensors are int64. Runtime calls run on the background pool.
class NemotronStreamingTranscriber final : public Actor {
public:
    static constexpr std::int64_t chunkSamples = 8960;
    static constexpr std::int64_t totalMelFrames = 65;
    static constexpr std::int64_t melBands = 128;
    static constexpr std::int64_t encoderDim = 1024;
    static constexpr std::int64_t decoderHiddenSize = 640;
    static constexpr std::int64_t blankTokenId = 1024;
    static constexpr int maxSymbolsPerFrame = 10;

    class TranscriberError : public Error {
    public:
        enum class Case { preprocessingFailed = 1, decodingFailed = 2, notLoaded = 3 };
        static TranscriberError preprocessingFailed(const std::string& text);
        static TranscriberError decodingFailed(const std::string& text);
        static TranscriberError notLoaded();
        Case errorCase() const noexcept { return static_cast<Case>(code()); }

    private:
        TranscriberError(Case errorCase, std::string description);
    };

    struct StreamState final : AsrStreamState {
        onnx::Tensor cacheChannel;
        onnx::Tensor cacheTime;
        onnx::Tensor cacheLen;
        onnx::Tensor hState;
        onnx::Tensor cState;
        std::int64_t lastToken = 0;
        std::vector<std::int64_t> allTokens;
    };

    struct Options {
        // The loaded runtime; throws when this machine has none.
        std::function<std::shared_ptr<onnx::Runtime>()> runtime;
        // Makes the model folder complete (downloading as needed) and returns it; blocking.
        std::function<std::filesystem::path(const AsrProgressCallback&, std::stop_token)> prepareFolder;
        // The runtime's threads per model.
        int threads = 1;
        static Options standard();
    };

    explicit NemotronStreamingTranscriber(Options options = Options::standard());

    Task<void> loadModels(AsrProgressCallback progress);
    std::shared_ptr<StreamState> makeStreamState() const;
    Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<StreamState> state);
    // The text of the whole file and the processing time in seconds.
    Task<std::pair<std::string, double>> transcribe(std::filesystem::path wavURL);
    Task<void> shutdown();

    // The vocabulary of a "tokenizer.json" text; anything but an object of strings gives none.
    static std::map<std::int64_t, std::string> parseVocabulary(const std::string& json);
    // The pieces of `tokens` joined, "▁" read as a space; unknown ids add nothing.
    static std::string text(const std::map<std::int64_t, std::string>& vocabulary, const std::vector<std::int64_t>& tokens,
                            std::size_t from = 0);

private:
    struct Models {
        std::shared_ptr<onnx::Session> preprocessor;
        std::shared_ptr<onnx::Session> encoder;
        std::shared_ptr<onnx::Session> decoder;
        std::shared_ptr<onnx::Session> joint;
    };

    static Task<void> loadOn(NemotronStreamingTranscriber& self, AsrProgressCallback progress);
    static Task<std::string> chunkOn(NemotronStreamingTranscriber& self, std::vector<float> samples,
                                     std::shared_ptr<StreamState> state);
    static Task<std::pair<std::string, double>> fileOn(NemotronStreamingTranscriber& self, std::filesystem::path wavURL);
    static Task<void> shutdownOn(NemotronStreamingTranscriber& self);
    // Blocking: one chunk through the four models, updating `state`.
    static void decodeChunk(const Models& models, const std::vector<float>& samples, StreamState& state,
                            std::stop_token stop);

    Options options_;
    Models models_;
    std::map<std::int64_t, std::string> tokenizer_;
    bool loaded_ = false;
};

// The streaming transcriber as the backend "nemotron", for whole files and live streams.
class NemotronAsrBackend final : public Actor, public NemotronStreamingBackend {
public:
    explicit NemotronAsrBackend(std::shared_ptr<NemotronStreamingTranscriber> transcriber =
                                    std::make_shared<NemotronStreamingTranscriber>());

    Task<void> prepare(std::string model, AsrProgressCallback progress) override;
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override;
    Task<void> unload() override;
    Task<std::shared_ptr<AsrStreamState>> makeStreamState() override;
    Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state) override;

private:
    static Task<void> prepareOn(NemotronAsrBackend& self, std::string model, AsrProgressCallback progress);
    static Task<SpeechTranscriptionResult> transcribeOn(NemotronAsrBackend& self, AsrRequest request);

    std::shared_ptr<NemotronStreamingTranscriber> transcriber_;
};

}  // namespace tandrel
