#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TandrelCLI/DiarizeCommand.hpp"
#include <nlohmann/json.hpp>

#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Answers fixed segments for every file, and records what the command asked of it.
class StandInDiarizer : public DiarizationEngine {
public:
    struct Calls {
        int prepared = 0;
        std::vector<fs::path> processed;
    };

    StandInDiarizer(std::vector<TimedSpeakerSegment> segments, Calls& calls) : segments_(std::move(segments)), calls_(calls) {}

    void prepareModels() override { ++calls_.prepared; }
    std::vector<TimedSpeakerSegment> process(const fs::path& audioFile) override {
        calls_.processed.push_back(audioFile);
        return segments_;
    }

private:
    std::vector<TimedSpeakerSegment> segments_;
    Calls& calls_;
};

DiarizationEngineFactory standIn(std::vector<TimedSpeakerSegment> segments, StandInDiarizer::Calls& calls) {
    return [segments, &calls] { return std::make_unique<StandInDiarizer>(segments, calls); };
}

std::string readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(StableLabels, NumberSpeakersByFirstAppearanceInStartOrder) {
    EXPECT_EQ(stableLabeledSegments({{"B", 0, 1}, {"A", 2, 3}, {"B", 4, 5}, {"C", 6, 7}}),
              (std::vector<ScoredSegment>{{0, 1, "spk1"}, {2, 3, "spk2"}, {4, 5, "spk1"}, {6, 7, "spk3"}}));
    // Equal starts keep the diarizer's order, and the numbering follows it.
    EXPECT_EQ(stableLabeledSegments({{"X", 5, 6}, {"Y", 1, 2}, {"Z", 1, 3}}),
              (std::vector<ScoredSegment>{{1, 2, "spk1"}, {1, 3, "spk2"}, {5, 6, "spk3"}}));
    EXPECT_EQ(stableLabeledSegments({{"A", 0.1f, 0.2f}}).front().start, static_cast<double>(0.1f));
    EXPECT_TRUE(stableLabeledSegments({}).empty());
}

class DiarizeRun : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(audio()) << "audio"; }
    fs::path audio() const { return folder_ / "meeting.hyp.wav"; }

    TemporaryDirectory folder_;
    StandInDiarizer::Calls calls_;
    std::ostringstream output_;
    std::ostringstream error_;
};

TEST_F(DiarizeRun, PrintsTheTurnsAsRTTMNamedAfterTheFileStem) {
    runDiarize({audio().string(), std::nullopt, std::nullopt, std::nullopt}, standIn({{"B", 3, 4.5f}, {"A", 0, 3}}, calls_),
               output_, error_);
    EXPECT_EQ(output_.str(),
              "SPEAKER meeting.hyp 1 0.000 3.000 <NA> <NA> spk1 <NA> <NA>\n"
              "SPEAKER meeting.hyp 1 3.000 1.500 <NA> <NA> spk2 <NA> <NA>\n");
    EXPECT_EQ(error_.str(), "");
    EXPECT_EQ(calls_.prepared, 1);
    EXPECT_EQ(calls_.processed, std::vector<fs::path>{audio()});
}

TEST_F(DiarizeRun, WritesTheFileWithTheGivenURIAndSaysHowManySegments) {
    const fs::path out = folder_ / "out.rttm";
    std::ofstream(out) << "old";
    runDiarize({audio().string(), out.string(), "rec-7", std::nullopt}, standIn({{"A", 0, 3}}, calls_), output_, error_);
    EXPECT_EQ(readFile(out), "SPEAKER rec-7 1 0.000 3.000 <NA> <NA> spk1 <NA> <NA>\n");
    EXPECT_EQ(output_.str(), "");
    EXPECT_EQ(error_.str(), "wrote 1 segments to " + out.string() + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 2);  // no leftovers

    error_.str("");
    runDiarize({audio().string(), out.string(), std::nullopt, std::nullopt}, standIn({}, calls_), output_, error_);
    EXPECT_EQ(readFile(out), "\n");
    EXPECT_EQ(error_.str(), "wrote 0 segments to " + out.string() + "\n");
}

TEST_F(DiarizeRun, AFailedWriteOrDiarizationEndsTheCommandWithoutAnyOutput) {
    const fs::path out = folder_ / "missing-folder" / "out.rttm";
    EXPECT_THROW(runDiarize({audio().string(), out.string(), std::nullopt, std::nullopt}, standIn({{"A", 0, 3}}, calls_), output_,
                            error_),
                 Error);
    EXPECT_EQ(error_.str(), "");

    struct NoModel : DiarizationEngine {
        void prepareModels() override { throw Error("Diarizer", 1, "The segmentation model is missing."); }
        std::vector<TimedSpeakerSegment> process(const fs::path&) override { return {}; }
    };
    try {
        runDiarize({audio().string(), std::nullopt, std::nullopt, std::nullopt}, [] { return std::make_unique<NoModel>(); },
                   output_, error_);
        ADD_FAILURE() << "a missing model must end the command";
    } catch (const Error& failure) {
        EXPECT_EQ(failure.description(), "The segmentation model is missing.");
    }
    EXPECT_EQ(output_.str(), "");
}

TEST(DiarizeEval, DiscoversPairsByNameAndRunsOneDiarizerOverAll) {
    TemporaryDirectory corpus;
    const std::string reference = "SPEAKER m 1 0 10 <NA> <NA> alice <NA> <NA>\n";
    for (const char* name : {"b.wav", "a.WAV", "c.wav", "d.rttm"}) {
        std::ofstream(corpus / name) << "";
    }
    std::ofstream(corpus / "a.rttm") << reference;
    std::ofstream(corpus / "b.rttm") << reference;
    const std::vector<CorpusPair> pairs = discoverPairs(corpus.path());
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].name, "a");
    EXPECT_EQ(pairs[0].wav, corpus / "a.WAV");
    EXPECT_EQ(pairs[0].rttm, corpus / "a.rttm");
    EXPECT_EQ(pairs[1].name, "b");
    EXPECT_TRUE(discoverPairs(corpus / "absent").empty());

    StandInDiarizer::Calls calls;
    std::ostringstream output;
    std::ostringstream error;
    DiarizeEvalOptions options;
    options.corpus = corpus.path().string();
    runDiarizeEval(options, standIn({{"x", 0, 10}, {"y", 20, 21.9f}}, calls), output, error);
    EXPECT_EQ(calls.prepared, 1);
    EXPECT_EQ(calls.processed, (std::vector<fs::path>{corpus / "a.WAV", corpus / "b.wav"}));
    EXPECT_EQ(error.str(), "a: DER=20.00% JER=50.00% speakers 2/1\nb: DER=20.00% JER=50.00% speakers 2/1\n");
    EXPECT_EQ(nlohmann::json::parse(output.str())["engine"], "offline-community1");
}

}  // namespace
}  // namespace tandrel
