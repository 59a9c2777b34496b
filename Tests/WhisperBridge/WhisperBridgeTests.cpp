#include "WhisperBridge/WhisperBridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::whisper {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

template <typename Call>
WhisperBridgeError thrownBy(Call call) {
    try {
        call();
    } catch (const WhisperBridgeError& error) {
        return error;
    }
    ADD_FAILURE() << "no WhisperBridgeError was thrown";
    return WhisperBridgeError(WhisperBridgeError::Code::transcriptionFailed, "");
}

class WhisperBridgeTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testing::TemporaryDirectory();
        test::writeTinyWhisperModel(*folder / "tiny-whisper.bin");
        test::writeTinyParakeetModel(*folder / "tiny-parakeet.bin");
        speech = new std::vector<float>(test::spokenSamples("Please send the notes after the meeting.", folder->path()));
    }
    static void TearDownTestSuite() {
        delete speech;
        delete folder;
    }

    // Random weights never stop talking: a small token budget and no temperature fallback keep a
    // transcription to a fraction of a second.
    static TranscriptionParams quickParams() {
        TranscriptionParams params = Recognizer::defaultParams();
        params.threads = 2;
        params.temperatureIncrement = 0.0f;
        params.maxTokensPerSegment = 8;
        return params;
    }

    static inline testing::TemporaryDirectory* folder = nullptr;
    static inline std::vector<float>* speech = nullptr;
};

TEST_F(WhisperBridgeTests, TranscribesOneSecondWithAGeneratedWhisperModel) {
    Recognizer recognizer = Recognizer::load(*folder / "tiny-whisper.bin", ModelKind::whisper);
    EXPECT_EQ(recognizer.kind(), ModelKind::whisper);
    const auto samples = test::samplesOfLength(*speech, 1.0);
    const std::vector<Segment> segments = recognizer.transcribe(samples, quickParams());
    ASSERT_FALSE(segments.empty());
    for (const Segment& segment : segments) {
        EXPECT_GE(segment.startSeconds, 0.0);
        EXPECT_LE(segment.startSeconds, segment.endSeconds);
        EXPECT_LE(segment.endSeconds, 1.0);
        ASSERT_FALSE(segment.tokens.empty());
        for (const Token& token : segment.tokens) {
            EXPECT_GE(token.probability, 0.0f);
            EXPECT_LE(token.probability, 1.0f);
        }
    }
    // The same weights and audio give the same result: the runtime is deterministic here.
    const std::vector<Segment> again = recognizer.transcribe(samples, quickParams());
    ASSERT_EQ(again.size(), segments.size());
    EXPECT_EQ(again.front().text, segments.front().text);
}

TEST_F(WhisperBridgeTests, TranscribesOneSecondWithAGeneratedParakeetModel) {
    Recognizer recognizer = Recognizer::load(*folder / "tiny-parakeet.bin", ModelKind::parakeet);
    EXPECT_EQ(recognizer.kind(), ModelKind::parakeet);
    const auto samples = test::samplesOfLength(*speech, 1.0);
    const std::vector<Segment> segments = recognizer.transcribe(samples, quickParams());
    ASSERT_FALSE(segments.empty());
    EXPECT_FALSE(segments.front().tokens.empty()) << segments.front().text;
    for (const Segment& segment : segments) {
        EXPECT_GE(segment.startSeconds, 0.0);
        EXPECT_LE(segment.startSeconds, segment.endSeconds);
        EXPECT_LE(segment.endSeconds, 1.0);
        for (const Token& token : segment.tokens) {
            EXPECT_GE(token.probability, 0.0f);
            EXPECT_LE(token.probability, 1.0f);
            EXPECT_LT(token.id, 256);
        }
    }
    const std::vector<Segment> again = recognizer.transcribe(samples, quickParams());
    ASSERT_EQ(again.size(), segments.size());
    for (size_t index = 0; index < segments.size(); ++index) {
        EXPECT_EQ(again[index].text, segments[index].text);
    }
}

TEST_F(WhisperBridgeTests, AStopTokenEndsATranscriptionAsCancelled) {
    // Default whisper parameters: every temperature fallback runs, which takes seconds on random
    // weights, so a transcription that ignored the token would finish without an error. Parakeet
    // on a minute of audio takes long enough to be stopped in the middle. How soon the call
    // returns is measured by the benchmark whisperStopLatency.
    struct Case {
        const char* model;
        ModelKind kind;
        double seconds;
        std::chrono::milliseconds stopAfter;
    };
    const Case cases[] = {
        {"tiny-whisper.bin", ModelKind::whisper, 10.0, std::chrono::milliseconds(300)},
        {"tiny-parakeet.bin", ModelKind::parakeet, 60.0, std::chrono::milliseconds(20)},
    };
    for (const Case& c : cases) {
        Recognizer recognizer = Recognizer::load(*folder / c.model, c.kind);
        TranscriptionParams slow = Recognizer::defaultParams();
        slow.threads = 2;
        const auto samples = test::samplesOfLength(*speech, c.seconds);
        std::stop_source stop;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(c.stopAfter);
            stop.request_stop();
        });
        const WhisperBridgeError error = thrownBy([&] { recognizer.transcribe(samples, slow, stop.get_token()); });
        canceller.join();
        EXPECT_EQ(error.errorCode(), WhisperBridgeError::Code::cancelled) << c.model;
    }
}

TEST_F(WhisperBridgeTests, RefusesAudioItCannotTranscribe) {
    Recognizer recognizer = Recognizer::load(*folder / "tiny-whisper.bin", ModelKind::whisper);
    std::vector<float> withNaN(16000, 0.0f);
    withNaN[100] = std::nanf("");
    for (const auto& samples : {std::vector<float>{}, withNaN}) {
        EXPECT_EQ(thrownBy([&] { recognizer.transcribe(samples, quickParams()); }).errorCode(),
                  WhisperBridgeError::Code::invalidAudio);
    }
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(thrownBy([&] { recognizer.transcribe(*speech, quickParams(), stopped.get_token()); }).errorCode(),
              WhisperBridgeError::Code::cancelled);
}

TEST_F(WhisperBridgeTests, NamesModelFilesThatAreMissingForeignOrTruncated) {
    const auto foreign = *folder / "notes.txt";
    std::ofstream(foreign) << "meeting notes, not a model";
    auto truncatedCopy = [](const std::filesystem::path& whole, size_t bytes) {
        std::vector<char> head(bytes);
        std::ifstream(whole, std::ios::binary).read(head.data(), static_cast<std::streamsize>(bytes));
        const auto copy = whole.parent_path() / ("truncated-" + whole.filename().string());
        std::ofstream(copy, std::ios::binary).write(head.data(), static_cast<std::streamsize>(bytes));
        return copy;
    };
    const auto parakeet = *folder / "tiny-parakeet.bin";
    // Cut in the vocabulary, at the end of the vocabulary (no weights) and inside the last weight.
    const auto whisperInVocabulary = truncatedCopy(*folder / "tiny-whisper.bin", 200000);
    const auto parakeetInWeight = truncatedCopy(parakeet, std::filesystem::file_size(parakeet) - 10);
    struct Case {
        std::filesystem::path file;
        ModelKind kind;
        std::string detail;
    };
    const Case cases[] = {
        {*folder / "missing.bin", ModelKind::whisper, "does not exist"},
        {foreign, ModelKind::whisper, "is not a ggml model file"},
        {whisperInVocabulary, ModelKind::whisper, "is damaged: it ends inside its vocabulary"},
        {parakeetInWeight, ModelKind::parakeet, "is damaged: it ends inside its weight joint.joint_net.2.bias"},
        {parakeet, ModelKind::whisper, "is damaged"},
        {*folder / "tiny-whisper.bin", ModelKind::parakeet, "is damaged"},
    };
    for (const Case& c : cases) {
        const WhisperBridgeError error = thrownBy([&] { Recognizer::load(c.file, c.kind); });
        EXPECT_EQ(error.errorCode(), WhisperBridgeError::Code::modelNotLoadable);
        EXPECT_THAT(error.description(), AllOf(HasSubstr(c.file.string()), HasSubstr(c.detail)));
    }
}

}  // namespace
}  // namespace tandrel::whisper
