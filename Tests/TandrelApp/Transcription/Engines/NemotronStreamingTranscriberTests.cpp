// The streaming transducer over real ONNX Runtime with generated models: a preprocessor and an
// encoder of fixed outputs, a decoder that hands the last token on, and a joint that follows a
// script from the last token to the next one (or the blank).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>

#include "Engines/EngineTestSupport.hpp"
#include "ModelTestSupport/OnnxWriter.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/NemotronStreamingTranscriber.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace test::onnxwriter;
using Transcriber = NemotronStreamingTranscriber;

constexpr std::int64_t blank = Transcriber::blankTokenId;
constexpr std::int64_t scriptRows = 8;

Message identity(const std::string& input, const std::string& output)
{
    return namedNode({input}, output, "Identity", output + "_node");
}

// `next[t]` is the token the joint picks after token t (blank when absent); the encoder gives
// `frames` frames per chunk.
void writeScriptedModels(const fs::path& folder, const std::map<std::int64_t, std::int64_t>& next, std::int64_t frames,
                         const std::string& vocabulary)
{
    fs::create_directories(folder / "encoder");
    writeModel(folder / "preprocessor.onnx",
               Message()
                   .message(1, identity("mel_constant", "mel"))
                   .message(1, identity("mel_length_constant", "mel_length"))
                   .bytes(2, "preprocessor")
                   .message(5, initializer("mel_constant", {1, 128, 65}, std::vector<float>(128 * 65, 0.0f)))
                   .message(5, int64Initializer("mel_length_constant", {1}, {65}))
                   .message(11, valueInfo("audio", floatType, {1, 0}))
                   .message(11, valueInfo("audio_length", int64Type, {1}))
                   .message(12, valueInfo("mel", floatType, {1, 128, 65}))
                   .message(12, valueInfo("mel_length", int64Type, {1})));
    writeModel(folder / "encoder" / "encoder_int8.onnx",
               Message()
                   .message(1, identity("encoded_constant", "encoded"))
                   .message(1, identity("encoded_length_constant", "encoded_length"))
                   .message(1, identity("cache_channel", "cache_channel_out"))
                   .message(1, identity("cache_time", "cache_time_out"))
                   .message(1, namedNode({"cache_len", "one"}, "cache_len_out", "Add", "cache_len_add"))
                   .bytes(2, "encoder")
                   .message(5, initializer("encoded_constant", {1, 1024, frames},
                                           std::vector<float>(static_cast<std::size_t>(1024 * frames), 0.5f)))
                   .message(5, int64Initializer("encoded_length_constant", {1}, {frames}))
                   .message(5, int64Initializer("one", {1}, {1}))
                   .message(11, valueInfo("mel", floatType, {1, 128, 65}))
                   .message(11, valueInfo("mel_length", int64Type, {1}))
                   .message(11, valueInfo("cache_channel", floatType, {1, 24, 70, 1024}))
                   .message(11, valueInfo("cache_time", floatType, {1, 24, 1024, 8}))
                   .message(11, valueInfo("cache_len", int64Type, {1}))
                   .message(12, valueInfo("encoded", floatType, {1, 1024, frames}))
                   .message(12, valueInfo("encoded_length", int64Type, {1}))
                   .message(12, valueInfo("cache_channel_out", floatType, {1, 24, 70, 1024}))
                   .message(12, valueInfo("cache_time_out", floatType, {1, 24, 1024, 8}))
                   .message(12, valueInfo("cache_len_out", int64Type, {1})));
    writeModel(folder / "decoder.onnx",
               Message()
                   .message(1, nodeWithIntAttribute({"token"}, "decoder_out", "Cast", "token_cast", "to", floatType))
                   .message(1, identity("h_in", "h_out"))
                   .message(1, identity("c_in", "c_out"))
                   .bytes(2, "decoder")
                   .message(11, valueInfo("token", int64Type, {1, 1}))
                   .message(11, valueInfo("token_length", int64Type, {1}))
                   .message(11, valueInfo("h_in", floatType, {2, 1, 640}))
                   .message(11, valueInfo("c_in", floatType, {2, 1, 640}))
                   .message(12, valueInfo("decoder_out", floatType, {1, 1}))
                   .message(12, valueInfo("h_out", floatType, {2, 1, 640}))
                   .message(12, valueInfo("c_out", floatType, {2, 1, 640})));
    std::vector<float> table(static_cast<std::size_t>(scriptRows * (blank + 1)), 0.0f);
    for (std::int64_t row = 0; row < scriptRows; ++row) {
        const auto found = next.find(row);
        const std::int64_t pick = found == next.end() ? blank : found->second;
        table[static_cast<std::size_t>(row * (blank + 1) + pick)] = 1.0f;
    }
    writeModel(folder / "joint.onnx",
               Message()
                   .message(1, nodeWithIntAttribute({"decoder"}, "token_index", "Cast", "decoder_cast", "to", int64Type))
                   .message(1, namedNode({"token_index", "flat"}, "row_index", "Reshape", "index_reshape"))
                   .message(1, namedNode({"script", "row_index"}, "logits", "Gather", "script_gather"))
                   .bytes(2, "joint")
                   .message(5, initializer("script", {scriptRows, blank + 1}, table))
                   .message(5, int64Initializer("flat", {1}, {1}))
                   .message(11, valueInfo("encoder", floatType, {1, 1024, 1}))
                   .message(11, valueInfo("decoder", floatType, {1, 1}))
                   .message(12, valueInfo("logits", floatType, {1, blank + 1})));
    std::ofstream(folder / "tokenizer.json") << vocabulary;
}

class NemotronTranscriberTest : public ::testing::Test {
protected:
    std::shared_ptr<Transcriber> transcriber(const fs::path& folder)
    {
        Transcriber::Options options;
        options.runtime = [] {
            static const auto runtime = onnx::Runtime::load(VELLORO_ONNXRUNTIME_LIBRARY);
            return runtime;
        };
        options.prepareFolder = [this, folder](const AsrProgressCallback&, std::stop_token) {
            ++folderPreparations;
            return folder;
        };
        return std::make_shared<Transcriber>(std::move(options));
    }

    testing::TemporaryDirectory scratch;
    std::atomic<int> folderPreparations{0};
};

constexpr const char* vocabulary =
    R"({"1": "\u2581hello", "2": "\u2581world", "+3": "s", "4x": "never", "5": "!"})";

TEST_F(NemotronTranscriberTest, AScriptedJointProducesTheExpectedTextPerChunkAndPerFile)
{
    writeScriptedModels(scratch / "model", {{0, 1}, {1, 2}, {2, 3}}, 2, vocabulary);
    const auto engine = transcriber(scratch / "model");
    test::wait(engine->loadModels({}));

    const auto state = engine->makeStreamState();
    EXPECT_EQ(test::wait(engine->transcribeChunk(std::vector<float>(Transcriber::chunkSamples, 0.1f), state)),
              " hello worlds");
    EXPECT_EQ(state->allTokens, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(state->lastToken, 3);
    EXPECT_EQ(state->cacheLen.int64s(), std::vector<std::int64_t>{1});
    // After token 3 the script says blank: the next chunk adds nothing.
    EXPECT_EQ(test::wait(engine->transcribeChunk(std::vector<float>(1000, 0.1f), state)), "");
    EXPECT_EQ(state->cacheLen.int64s(), std::vector<std::int64_t>{2});

    WavWriter::writeWAV(std::vector<float>(20000, 0.1f), scratch / "speech.wav");
    EXPECT_EQ(test::wait(engine->transcribe(scratch / "speech.wav")).first, "hello worlds");
    WavWriter::writeWAV({}, scratch / "empty.wav");
    EXPECT_EQ(test::wait(engine->transcribe(scratch / "empty.wav")).first, "");
}

TEST_F(NemotronTranscriberTest, AFrameThatNeverYieldsTheBlankEmitsExactlyTenTokens)
{
    // Token 7 has no vocabulary entry: it adds nothing to the text but is still emitted.
    writeScriptedModels(scratch / "model", {{0, 7}, {7, 7}}, 1, vocabulary);
    const auto engine = transcriber(scratch / "model");
    test::wait(engine->loadModels({}));
    const auto state = engine->makeStreamState();
    EXPECT_EQ(test::wait(engine->transcribeChunk(std::vector<float>(Transcriber::chunkSamples, 0.0f), state)), "");
    EXPECT_EQ(state->allTokens, std::vector<std::int64_t>(10, 7));
    EXPECT_EQ(state->lastToken, 7);
}

TEST_F(NemotronTranscriberTest, ReadsTheVocabularyByItsRules)
{
    EXPECT_EQ(Transcriber::parseVocabulary(vocabulary),
              (std::map<std::int64_t, std::string>{{1, "\u2581hello"}, {2, "\u2581world"}, {3, "s"}, {5, "!"}}));
    EXPECT_TRUE(Transcriber::parseVocabulary(R"(["a", "b"])").empty());
    EXPECT_TRUE(Transcriber::parseVocabulary(R"({"1": "a", "2": 3})").empty());
    EXPECT_EQ(Transcriber::parseVocabulary(R"({"-1": "minus"})"), (std::map<std::int64_t, std::string>{{-1, "minus"}}));
    EXPECT_THROW(Transcriber::parseVocabulary("{"), nlohmann::json::parse_error);
}

TEST_F(NemotronTranscriberTest, WarmsUpAtEachPrepareWhileTheLoadHappensOnce)
{
    writeScriptedModels(scratch / "model", {{0, 1}}, 1, vocabulary);
    NemotronAsrBackend backend(transcriber(scratch / "model"));
    const std::string model = "FluidInference/nemotron-speech-streaming-en-0.6b-coreml";
    test::ProgressLog first;
    test::wait(backend.prepare(model, first.callback()));
    test::ProgressLog second;
    test::wait(backend.prepare(model, second.callback()));
    EXPECT_EQ(folderPreparations.load(), 1);
    EXPECT_EQ(first.statuses(), (std::vector<std::string>{"Loading Nemotron...", "Warming up Nemotron..."}));
    EXPECT_EQ(second.statuses(), std::vector<std::string>{"Warming up Nemotron..."});

    WavWriter::writeWAV(std::vector<float>(9000, 0.1f), scratch / "speech.wav");
    const auto result = test::wait(backend.transcribe({scratch / "speech.wav", "de"}));
    EXPECT_EQ(result.text, "hello");
    EXPECT_EQ(result.segments, (std::vector<SpeechSegment>{{0, 0, "hello"}}));

    const auto stream = test::wait(backend.makeStreamState());
    EXPECT_EQ(test::wait(backend.transcribeChunk(std::vector<float>(Transcriber::chunkSamples, 0.0f), stream)), " hello");

    test::wait(backend.unload());
    try {
        test::wait(backend.transcribe({scratch / "speech.wav", std::nullopt}));
        FAIL() << "transcribed after unloading";
    } catch (const Transcriber::TranscriberError& error) {
        EXPECT_STREQ(error.what(), "Nemotron models not loaded.");
    }
    test::wait(backend.prepare(model, {}));
    EXPECT_EQ(folderPreparations.load(), 2);
}

TEST_F(NemotronTranscriberTest, OnThisPlatformTheStandardEngineSaysWhyItCannotRun)
{
    NemotronAsrBackend backend;
    EXPECT_THROW(test::wait(backend.prepare("some/other-model", {})), Error);
    try {
        test::wait(backend.prepare("FluidInference/nemotron-speech-streaming-en-0.6b-coreml", {}));
        FAIL() << "prepared a model this platform cannot run";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("can't run on Linux"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tandrel
