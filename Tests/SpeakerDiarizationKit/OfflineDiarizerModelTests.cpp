#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stop_token>

#include "Concurrency/CancellationError.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "SpeakerDiarizationKit/LegacyDiarizer.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"
#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Four alternating turns of a low and a high espeak-ng voice, made once for the suite.
class OfflineDiarizerOnGeneratedModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryDirectory();
        conversation_ = new fs::path(folder_->path() / "conversation.wav");
        turns_ = new std::vector<test::TimedTurn>(test::spokenConversation(
            {{"en", "The quarterly numbers look good and we should ship the release next week."},
             {"en+f3", "I agree, but the installer still fails on older laptops, so let us test it first."},
             {"en", "Fine, then we move the date by three days and tell the customers on Monday."},
             {"en+f3", "Good, I will write the note this afternoon and send it to the whole team."}},
            *conversation_, folder_->path()));
    }
    static void TearDownTestSuite() {
        delete turns_;
        delete conversation_;
        delete folder_;
    }

    static std::shared_ptr<const OfflineDiarizerModels> models(test::TinyDiarizationShape shape) {
        const fs::path directory = folder_->path() / ("models-" + std::to_string(shape.separatesVoices));
        fs::create_directories(directory);
        test::writeTinyDiarizationModels(directory, shape);
        return OfflineDiarizerModels::load(directory, VELLORO_ONNXRUNTIME_LIBRARY);
    }

    static OfflineDiarizerConfig config() {
        // The window is the one the segmentation model declares.
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
        config.exclusiveSegments = true;
        return config;
    }

    // The speaker who holds most of [start, end).
    static std::string speakerOver(const DiarizationResult& result, double start, double end) {
        std::map<std::string, double> held;
        for (const TimedSpeakerSegment& segment : result.segments) {
            held[segment.speakerId] += std::max(0.0, std::min<double>(end, segment.endTime) - std::max<double>(start, segment.startTime));
        }
        const auto best = std::max_element(held.begin(), held.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        return best == held.end() ? std::string() : best->first;
    }

    static std::set<std::string> speakersOf(const DiarizationResult& result) {
        std::set<std::string> speakers;
        for (const TimedSpeakerSegment& segment : result.segments) {
            speakers.insert(segment.speakerId);
        }
        return speakers;
    }

    static inline TemporaryDirectory* folder_ = nullptr;
    static inline fs::path* conversation_ = nullptr;
    static inline std::vector<test::TimedTurn>* turns_ = nullptr;
};

TEST_F(OfflineDiarizerOnGeneratedModels, FindsTheTwoVoicesAndTheirTurnsWithinAWindow) {
    OfflineDiarizer diarizer(config());
    diarizer.initialize(models({}));
    const DiarizationResult result = diarizer.process(*conversation_);

    EXPECT_EQ(speakersOf(result), (std::set<std::string>{"S1", "S2"}));
    const double window = static_cast<double>(test::TinyDiarizationShape().windowSamples) / OfflineDiarizer::sampleRate;
    // Each turn belongs to its voice's speaker: S1 the low voice, S2 the high one.
    for (const test::TimedTurn& turn : *turns_) {
        SCOPED_TRACE(turn.voice + " at " + std::to_string(turn.start));
        EXPECT_EQ(speakerOver(result, turn.start + window, turn.end - window), turn.voice == "en" ? "S1" : "S2");
    }
    // Every change of speaker lies within a window of the true change, and there are no others.
    std::vector<double> changes;
    for (std::size_t i = 1; i < result.segments.size(); ++i) {
        if (result.segments[i].speakerId != result.segments[i - 1].speakerId) {
            changes.push_back(result.segments[i].startTime);
        }
    }
    ASSERT_EQ(changes.size(), turns_->size() - 1);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_NEAR(changes[i], (*turns_)[i + 1].start, window) << "change " << i;
    }
    // Exclusive segments: sorted, never overlapping, inside the recording.
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        EXPECT_LT(result.segments[i].startTime, result.segments[i].endTime);
        if (i > 0) {
            EXPECT_LE(result.segments[i - 1].endTime, result.segments[i].startTime);
        }
    }
    EXPECT_LE(result.segments.back().endTime, turns_->back().end + 1e-3);
    EXPECT_EQ(result.speakerEmbeddings.size(), 2u);
    EXPECT_TRUE(result.chunkEmbeddings.empty());
}

TEST_F(OfflineDiarizerOnGeneratedModels, TheEmbeddingAndTheSpeakerLimitDecideHowManySpeakers) {
    struct Case {
        const char* name;
        bool separatesVoices;
        std::optional<int> maxSpeakers;
        std::size_t speakers;
    };
    for (const Case& test : {Case{"an embedding that hears no difference", false, std::nullopt, 1},
                             Case{"a limit of one speaker", true, 1, 1},
                             Case{"a limit above the voices", true, 4, 2}}) {
        SCOPED_TRACE(test.name);
        OfflineDiarizerConfig settings = config();
        settings.maxSpeakers = test.maxSpeakers;
        OfflineDiarizer diarizer(settings);
        test::TinyDiarizationShape shape;
        shape.separatesVoices = test.separatesVoices;
        diarizer.initialize(models(shape));
        const DiarizationResult result = diarizer.process(*conversation_);
        EXPECT_EQ(speakersOf(result).size(), test.speakers);
        // Speech is found either way: the segments cover most of the spoken time.
        double covered = 0;
        for (const TimedSpeakerSegment& segment : result.segments) {
            covered += segment.endTime - segment.startTime;
        }
        EXPECT_GT(covered, 0.6 * turns_->back().end);
    }
}

TEST_F(OfflineDiarizerOnGeneratedModels, SharedModelsServeDiarizersWithChunkEmbeddings) {
    const auto shared = models({});
    OfflineDiarizerConfig settings = config();
    settings.exposeChunkEmbeddings = true;
    OfflineDiarizer withEmbeddings(settings);
    withEmbeddings.initialize(shared);
    OfflineDiarizer plain(config());
    plain.initialize(shared);
    const std::vector<float> samples = readDiarizationSamples(*conversation_);
    const DiarizationResult detailed = withEmbeddings.process(samples);
    EXPECT_EQ(detailed.segments, plain.process(samples).segments);
    ASSERT_FALSE(detailed.chunkEmbeddings.empty());
    for (const ChunkEmbedding& chunk : detailed.chunkEmbeddings) {
        EXPECT_EQ(chunk.embedding.size(), 2u);
        EXPECT_NEAR(chunk.windowEnd - chunk.windowStart, 1.6, 1e-4);
        EXPECT_TRUE(detailed.speakerEmbeddings.contains(chunk.speakerId)) << chunk.speakerId;
    }
}

TEST_F(OfflineDiarizerOnGeneratedModels, ShortSilentAndCancelledInputs) {
    OfflineDiarizer diarizer(config());
    diarizer.initialize(models({}));
    EXPECT_TRUE(diarizer.process(std::vector<float>{}).segments.empty());
    EXPECT_TRUE(diarizer.process(std::vector<float>(40000, 0.0F)).segments.empty());
    // Shorter than one window: padded, and the turn ends where the audio ends.
    std::vector<float> samples = readDiarizationSamples(*conversation_);
    samples.resize(12000);
    const DiarizationResult brief = diarizer.process(samples);
    ASSERT_FALSE(brief.segments.empty());
    EXPECT_LE(brief.segments.back().endTime, 0.75F);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(diarizer.process(*conversation_, stop.get_token()), CancellationError);
}

TEST_F(OfflineDiarizerOnGeneratedModels, TheStreamingDiarizerNamesTheVoicesAsTheyComeFromTheGivenStart) {
    LegacyDiarizer legacy;
    EXPECT_FALSE(legacy.isAvailable());
    legacy.initialize(models({}));
    ASSERT_TRUE(legacy.isAvailable());
    const std::vector<float> samples = readDiarizationSamples(*conversation_);
    const DiarizationResult result = legacy.completeDiarization(samples, OfflineDiarizer::sampleRate, 0);
    EXPECT_EQ(speakersOf(result), (std::set<std::string>{"S1", "S2"}));
    const double window = static_cast<double>(test::TinyDiarizationShape().windowSamples) / OfflineDiarizer::sampleRate;
    for (const test::TimedTurn& turn : *turns_) {
        SCOPED_TRACE(turn.voice + " at " + std::to_string(turn.start));
        EXPECT_EQ(speakerOver(result, turn.start + window, turn.end - window), turn.voice == "en" ? "S1" : "S2");
    }
    // A later start moves every turn by as much.
    const DiarizationResult later = legacy.completeDiarization(samples, OfflineDiarizer::sampleRate, 100);
    ASSERT_EQ(later.segments.size(), result.segments.size());
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        EXPECT_NEAR(later.segments[i].startTime, result.segments[i].startTime + 100, 1e-3);
        EXPECT_EQ(later.segments[i].speakerId, result.segments[i].speakerId);
    }
    EXPECT_THROW(legacy.completeDiarization(samples, 44100, 0), SpeakerDiarizationError);
}

}  // namespace
}  // namespace tandrel
