#include "TandrelApp/Transcription/NemotronStreamingTranscriber.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Transcription/AsrBackendSupport.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;
using onnx::Tensor;

Error unavailableOnThisPlatform()
{
    return Error("NemotronStreamingTranscriber", 10,
                 "Nemotron Streaming can't run on Linux yet: its model is published only in Core ML form, which "
                 "ONNX Runtime cannot load. Choose Parakeet or Whisper instead.");
}

Tensor zeros(std::string name, std::vector<std::int64_t> shape)
{
    std::int64_t count = 1;
    for (const auto dim : shape) {
        count *= dim;
    }
    return {std::move(name), std::move(shape), std::vector<float>(static_cast<std::size_t>(count), 0.0f)};
}

Tensor integers(std::string name, std::vector<std::int64_t> shape, std::vector<std::int64_t> values)
{
    return {std::move(name), std::move(shape), std::move(values)};
}

// The outputs of one run by name; absent when the model did not give it with the expected type.
class Outputs {
public:
    Outputs(const onnx::Session& session, std::vector<Tensor> values) : values_(std::move(values))
    {
        const auto& names = session.outputNames();
        for (std::size_t index = 0; index < values_.size() && index < names.size(); ++index) {
            values_[index].name = names[index];
        }
    }
    const Tensor* floats(const std::string& name) const { return find(name, true); }
    const Tensor* integers(const std::string& name) const { return find(name, false); }
    std::optional<Tensor> take(const std::string& name, bool floating)
    {
        const Tensor* found = find(name, floating);
        return found ? std::optional<Tensor>(*found) : std::nullopt;
    }

private:
    const Tensor* find(const std::string& name, bool floating) const
    {
        for (const auto& value : values_) {
            if (value.name == name &&
                (floating ? std::holds_alternative<std::vector<float>>(value.data)
                          : std::holds_alternative<std::vector<std::int64_t>>(value.data))) {
                return &value;
            }
        }
        return nullptr;
    }
    std::vector<Tensor> values_;
};

std::int64_t firstInteger(const Tensor& tensor) { return tensor.int64s().empty() ? 0 : tensor.int64s().front(); }

std::string readFile(const fs::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        throw Error("NemotronStreamingTranscriber", 11, "Cannot read " + file.filename().string() + ".");
    }
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace

NemotronStreamingTranscriber::TranscriberError::TranscriberError(Case errorCase, std::string description)
    : Error("NemotronStreamingTranscriber", static_cast<std::int64_t>(errorCase), std::move(description))
{
}

NemotronStreamingTranscriber::TranscriberError NemotronStreamingTranscriber::TranscriberError::preprocessingFailed(
    const std::string& text)
{
    return TranscriberError(Case::preprocessingFailed, "Preprocessing failed: " + text);
}

NemotronStreamingTranscriber::TranscriberError NemotronStreamingTranscriber::TranscriberError::decodingFailed(
    const std::string& text)
{
    return TranscriberError(Case::decodingFailed, "Decoding failed: " + text);
}

NemotronStreamingTranscriber::TranscriberError NemotronStreamingTranscriber::TranscriberError::notLoaded()
{
    return TranscriberError(Case::notLoaded, "Nemotron models not loaded.");
}

NemotronStreamingTranscriber::Options NemotronStreamingTranscriber::Options::standard()
{
    Options options;
    options.runtime = []() -> std::shared_ptr<onnx::Runtime> { throw unavailableOnThisPlatform(); };
    options.prepareFolder = [](const AsrProgressCallback&, std::stop_token) -> fs::path {
        throw unavailableOnThisPlatform();
    };
    return options;
}

NemotronStreamingTranscriber::NemotronStreamingTranscriber(Options options)
    : Actor("com.pavik.tandrel.nemotron"), options_(std::move(options))
{
}

std::map<std::int64_t, std::string> NemotronStreamingTranscriber::parseVocabulary(const std::string& json)
{
    const auto value = nlohmann::json::parse(json);
    std::map<std::int64_t, std::string> vocabulary;
    if (!value.is_object()) {
        return vocabulary;
    }
    for (const auto& [key, piece] : value.items()) {
        if (!piece.is_string()) {
            return {};
        }
    }
    for (const auto& [key, piece] : value.items()) {
        std::string_view digits = key;
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
        }
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() && digits.front() != '+') {
            vocabulary[id] = piece.get<std::string>();
        }
    }
    return vocabulary;
}

std::string NemotronStreamingTranscriber::text(const std::map<std::int64_t, std::string>& vocabulary,
                                               const std::vector<std::int64_t>& tokens, std::size_t from)
{
    std::string joined;
    for (std::size_t index = from; index < tokens.size(); ++index) {
        if (const auto found = vocabulary.find(tokens[index]); found != vocabulary.end()) {
            joined += found->second;
        }
    }
    static const std::string wordStart = "\u2581";
    for (auto at = joined.find(wordStart); at != std::string::npos; at = joined.find(wordStart, at + 1)) {
        joined.replace(at, wordStart.size(), " ");
    }
    return joined;
}

Task<void> NemotronStreamingTranscriber::loadModels(AsrProgressCallback progress)
{
    return loadOn(*this, std::move(progress));
}

std::shared_ptr<NemotronStreamingTranscriber::StreamState> NemotronStreamingTranscriber::makeStreamState() const
{
    auto state = std::make_shared<StreamState>();
    state->cacheChannel = zeros("cache_channel", {1, 24, 70, encoderDim});
    state->cacheTime = zeros("cache_time", {1, 24, encoderDim, 8});
    state->cacheLen = integers("cache_len", {1}, {0});
    state->hState = zeros("h_in", {2, 1, decoderHiddenSize});
    state->cState = zeros("c_in", {2, 1, decoderHiddenSize});
    return state;
}

Task<std::string> NemotronStreamingTranscriber::transcribeChunk(std::vector<float> samples,
                                                                std::shared_ptr<StreamState> state)
{
    return chunkOn(*this, std::move(samples), std::move(state));
}

Task<std::pair<std::string, double>> NemotronStreamingTranscriber::transcribe(fs::path wavURL)
{
    return fileOn(*this, std::move(wavURL));
}

Task<void> NemotronStreamingTranscriber::shutdown() { return shutdownOn(*this); }

Task<void> NemotronStreamingTranscriber::loadOn(NemotronStreamingTranscriber& self, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    if (self.loaded_) {
        co_return;
    }
    const std::stop_token stop = currentStopToken();
    co_await BackgroundPool::shared().schedule();
    const fs::path folder = self.options_.prepareFolder(progress, stop);
    Log::nemotron().publicNotice("loading_coreml_models");
    reportPreparationStep(progress, Phase::loading, "Loading Nemotron...");
    const auto runtime = self.options_.runtime();
    onnx::SessionParams params = onnx::Session::defaultParams();
    params.intraOpThreads = self.options_.threads;
    Models models;
    const auto open = [&](const fs::path& file) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        return std::make_shared<onnx::Session>(onnx::Session::open(runtime, folder / file, params));
    };
    models.preprocessor = open("preprocessor.onnx");
    models.encoder = open("encoder/encoder_int8.onnx");
    models.decoder = open("decoder.onnx");
    models.joint = open("joint.onnx");
    auto vocabulary = parseVocabulary(readFile(folder / "tokenizer.json"));
    co_await self.executor().schedule();
    self.models_ = std::move(models);
    self.tokenizer_ = std::move(vocabulary);
    self.loaded_ = true;
    Log::nemotron().publicNotice("models_ready");
}

void NemotronStreamingTranscriber::decodeChunk(const Models& models, const std::vector<float>& samples,
                                               StreamState& state, std::stop_token stop)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    Outputs pre(*models.preprocessor,
                models.preprocessor->run({{"audio", {1, count}, samples}, integers("audio_length", {1}, {count})}, {},
                                         stop));
    const Tensor* mel = pre.floats("mel");
    const Tensor* melLength = pre.integers("mel_length");
    if (!mel || !melLength || mel->shape.size() != 3) {
        throw TranscriberError::preprocessingFailed("No mel output");
    }
    const std::int64_t frames = mel->shape[2];
    const std::int64_t copied = std::min(frames, totalMelFrames);
    Tensor window = zeros("mel", {1, melBands, totalMelFrames});
    auto& windowValues = std::get<std::vector<float>>(window.data);
    for (std::int64_t band = 0; band < melBands && band < mel->shape[1]; ++band) {
        for (std::int64_t frame = 0; frame < copied; ++frame) {
            windowValues[static_cast<std::size_t>(band * totalMelFrames + frame)] =
                mel->floats()[static_cast<std::size_t>(band * frames + frame)];
        }
    }
    Outputs encoded(*models.encoder,
                    models.encoder->run({window, integers("mel_length", {1}, {std::min(firstInteger(*melLength), totalMelFrames)}),
                                         state.cacheChannel, state.cacheTime, state.cacheLen},
                                        {}, stop));
    const Tensor* frameValues = encoded.floats("encoded");
    const Tensor* frameCount = encoded.integers("encoded_length");
    if (!frameValues || !frameCount || frameValues->shape.size() != 3) {
        throw TranscriberError::decodingFailed("No encoder output");
    }
    if (auto cache = encoded.take("cache_channel_out", true)) {
        cache->name = "cache_channel";
        state.cacheChannel = std::move(*cache);
    }
    if (auto cache = encoded.take("cache_time_out", true)) {
        cache->name = "cache_time";
        state.cacheTime = std::move(*cache);
    }
    if (auto cache = encoded.take("cache_len_out", false)) {
        cache->name = "cache_len";
        state.cacheLen = std::move(*cache);
    }
    const std::int64_t stride = frameValues->shape[2];
    const std::int64_t usable = std::min(firstInteger(*frameCount), stride);
    for (std::int64_t t = 0; t < usable; ++t) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        Tensor frame = zeros("encoder", {1, encoderDim, 1});
        auto& frameData = std::get<std::vector<float>>(frame.data);
        for (std::int64_t i = 0; i < encoderDim && i < frameValues->shape[1]; ++i) {
            frameData[static_cast<std::size_t>(i)] = frameValues->floats()[static_cast<std::size_t>(i * stride + t)];
        }
        for (int budget = maxSymbolsPerFrame; budget > 0; --budget) {
            Outputs decoded(*models.decoder,
                            models.decoder->run({integers("token", {1, 1}, {state.lastToken}),
                                                 integers("token_length", {1}, {1}), state.hState, state.cState},
                                                {}, stop));
            auto decoderOut = decoded.take("decoder_out", true);
            if (!decoderOut) {
                throw TranscriberError::decodingFailed("No decoder output");
            }
            decoderOut->name = "decoder";
            Outputs joint(*models.joint, models.joint->run({frame, *decoderOut}, {}, stop));
            const Tensor* logits = joint.floats("logits");
            if (!logits) {
                throw TranscriberError::decodingFailed("No joint logits");
            }
            std::int64_t best = 0;
            float bestValue = -std::numeric_limits<float>::infinity();
            for (std::size_t k = 0; k < logits->floats().size(); ++k) {
                if (logits->floats()[k] > bestValue) {
                    bestValue = logits->floats()[k];
                    best = static_cast<std::int64_t>(k);
                }
            }
            if (best == blankTokenId) {
                break;
            }
            state.allTokens.push_back(best);
            state.lastToken = best;
            auto hidden = decoded.take("h_out", true);
            auto cell = decoded.take("c_out", true);
            if (hidden && cell) {
                hidden->name = "h_in";
                cell->name = "c_in";
                state.hState = std::move(*hidden);
                state.cState = std::move(*cell);
            }
        }
    }
}

Task<std::string> NemotronStreamingTranscriber::chunkOn(NemotronStreamingTranscriber& self, std::vector<float> samples,
                                                        std::shared_ptr<StreamState> state)
{
    co_await self.executor().schedule();
    if (!self.models_.preprocessor || !self.models_.encoder || !self.models_.decoder || !self.models_.joint) {
        throw TranscriberError::notLoaded();
    }
    // The chunk keeps its own models, so a shutdown meanwhile does not pull them away.
    const Models models = self.models_;
    const std::size_t start = state->allTokens.size();
    const std::stop_token stop = currentStopToken();
    co_await BackgroundPool::shared().schedule();
    std::exception_ptr failure;
    try {
        decodeChunk(models, samples, *state, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await self.executor().schedule();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return text(self.tokenizer_, state->allTokens, start);
}

Task<std::pair<std::string, double>> NemotronStreamingTranscriber::fileOn(NemotronStreamingTranscriber& self,
                                                                          fs::path wavURL)
{
    co_await self.executor().schedule();
    if (!self.loaded_) {
        throw TranscriberError::notLoaded();
    }
    const Models models = self.models_;
    const std::stop_token stop = currentStopToken();
    co_await BackgroundPool::shared().schedule();
    std::exception_ptr failure;
    double elapsed = 0;
    const auto state = self.makeStreamState();
    try {
        const auto samples = readSpeechSamples(wavURL);
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset < samples.size(); offset += chunkSamples) {
            const auto end = std::min(samples.size(), offset + static_cast<std::size_t>(chunkSamples));
            decodeChunk(models, std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(offset),
                                                   samples.begin() + static_cast<std::ptrdiff_t>(end)),
                        *state, stop);
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await self.executor().schedule();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::pair{trimmedTranscript(text(self.tokenizer_, state->allTokens)), elapsed};
}

Task<void> NemotronStreamingTranscriber::shutdownOn(NemotronStreamingTranscriber& self)
{
    co_await self.executor().schedule();
    self.models_ = {};
    self.tokenizer_.clear();
    self.loaded_ = false;
}

NemotronAsrBackend::NemotronAsrBackend(std::shared_ptr<NemotronStreamingTranscriber> transcriber)
    : Actor("com.pavik.tandrel.asr-backend.nemotron"), transcriber_(std::move(transcriber))
{
}

Task<void> NemotronAsrBackend::prepare(std::string model, AsrProgressCallback progress)
{
    return prepareOn(*this, std::move(model), std::move(progress));
}

Task<void> NemotronAsrBackend::prepareOn(NemotronAsrBackend& self, std::string model, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    AsrBackendModelValidation::requireSupported(model, "nemotron");
    co_await self.transcriber_->loadModels(progress);
    Log::app().publicNotice("nemotron_warmup_running_silent_chunk_for_ane_compilation");
    reportPreparationStep(progress, Phase::warming, "Warming up Nemotron...");
    co_await self.transcriber_->transcribeChunk(std::vector<float>(NemotronStreamingTranscriber::chunkSamples, 0.0f),
                                                self.transcriber_->makeStreamState());
    Log::app().publicNotice("nemotron_warmup_complete");
}

Task<SpeechTranscriptionResult> NemotronAsrBackend::transcribe(AsrRequest request)
{
    return transcribeOn(*this, std::move(request));
}

Task<SpeechTranscriptionResult> NemotronAsrBackend::transcribeOn(NemotronAsrBackend& self, AsrRequest request)
{
    co_await self.executor().schedule();
    Log::app().publicNotice("transcribing_with_nemotron");
    const auto [rawText, seconds] = co_await self.transcriber_->transcribe(request.audioURL);
    co_return completedTranscription("nemotron", rawText, seconds);
}

Task<void> NemotronAsrBackend::unload() { return transcriber_->shutdown(); }

Task<std::shared_ptr<AsrStreamState>> NemotronAsrBackend::makeStreamState()
{
    co_return transcriber_->makeStreamState();
}

Task<std::string> NemotronAsrBackend::transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state)
{
    auto stream = std::dynamic_pointer_cast<NemotronStreamingTranscriber::StreamState>(state);
    if (!stream) {
        throw Error("NemotronAsrBackend", 1, "The stream state does not belong to Nemotron Streaming.");
    }
    return transcriber_->transcribeChunk(std::move(samples), std::move(stream));
}

}  // namespace tandrel
