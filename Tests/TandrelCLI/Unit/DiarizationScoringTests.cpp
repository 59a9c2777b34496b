#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TandrelCLI/DiarizationScoring.hpp"

namespace tandrel {
namespace {

using Segments = std::vector<ScoredSegment>;

std::string invalidLineMessage(const std::string& text) {
    try {
        RTTM::parse(text);
    } catch (const RTTMError& error) {
        return error.description();
    }
    return "parsed";
}

TEST(RTTM, ReadsSpeakerLinesSortedByOnsetAndSkipsBlankAndCommentLines) {
    const std::string text =
        "# reference for meeting\n"
        "\n"
        "SPEAKER meeting 1 12.5 2.5 <NA> <NA> bob <NA> <NA>\r\n"
        "  \tSPEAKER meeting 1 0 10 <NA> <NA> alice <NA> <NA>\n"
        "   # an indented comment\n"
        "SPEAKER meeting 1 12.5 1e0 <NA> <NA> carol <NA> <NA> extra fields here\n"
        "SPEAKER\tmeeting 1  3.25   1.5 <NA> <NA> Alice";
    EXPECT_EQ(RTTM::parse(text), (Segments{{0, 10, "alice"},
                                           {3.25, 4.75, "Alice"},
                                           {12.5, 15, "bob"},
                                           {12.5, 13.5, "carol"}}));
    EXPECT_EQ(RTTM::parse(""), Segments{});
    EXPECT_EQ(RTTM::parse("\n  \n# only comments\r\n\t\n"), Segments{});
}

// An onset that is not a number orders before and after nothing; such turns come last, in the
// order of the text, so that reading what was written gives the same turns in the same order.
TEST(RTTM, TurnsWithoutANumericOnsetComeLastInTheirOrder) {
    const std::string text =
        "SPEAKER m 1 nan 1 <NA> <NA> a <NA> <NA>\n"
        "SPEAKER m 1 8 2 <NA> <NA> b <NA> <NA>\n"
        "SPEAKER m 1 NaN 1 <NA> <NA> c <NA> <NA>\n"
        "SPEAKER m 1 1 2 <NA> <NA> d <NA> <NA>\n"
        "SPEAKER m 1 0 1 <NA> <NA> e <NA> <NA>\n";
    std::vector<std::string> speakers;
    for (const ScoredSegment& segment : RTTM::parse(text)) {
        speakers.push_back(segment.speaker);
    }
    EXPECT_EQ(speakers, (std::vector<std::string>{"e", "d", "b", "a", "c"}));
    const std::string written = RTTM::write(RTTM::parse(text), "m");
    EXPECT_EQ(RTTM::write(RTTM::parse(written), "m"), written);
}

TEST(RTTM, RefusesTheWholeTextAtTheFirstLineThatIsNotASpeakerTurn) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"SPKR-INFO meeting 1 <NA> <NA> <NA> unknown alice <NA> <NA>", "SPKR-INFO meeting 1 <NA> <NA> <NA> unknown alice <NA> <NA>"},
        {"SPEAKER meeting 1 0 10 <NA> <NA>", "SPEAKER meeting 1 0 10 <NA> <NA>"},
        {"speaker meeting 1 0 10 <NA> <NA> alice", "speaker meeting 1 0 10 <NA> <NA> alice"},
        {"SPEAKER meeting 1 0 abc <NA> <NA> alice", "SPEAKER meeting 1 0 abc <NA> <NA> alice"},
        {"SPEAKER meeting 1 0s 10 <NA> <NA> alice", "SPEAKER meeting 1 0s 10 <NA> <NA> alice"},
        {"SPEAKER meeting 1 0,5 10 <NA> <NA> alice", "SPEAKER meeting 1 0,5 10 <NA> <NA> alice"},
        {"SPEAKER m 1 0 1 <NA> <NA> a\n\t garbage line \t\nSPEAKER m 1 0 1 <NA> <NA> b", "garbage line"},
    };
    for (const auto& [text, line] : cases) {
        EXPECT_EQ(invalidLineMessage(text), "Invalid RTTM line: " + line) << text;
    }
}

TEST(RTTM, WritesTenColumnLinesWithThreeDecimalsSortedByOnset) {
    EXPECT_EQ(RTTM::write({}, "meeting"), "\n");
    EXPECT_EQ(RTTM::write({{12.5, 15, "spk2"}, {0, 10.0004, "spk1"}, {20, 19, "spk1"}}, "meeting.hyp"),
              "SPEAKER meeting.hyp 1 0.000 10.000 <NA> <NA> spk1 <NA> <NA>\n"
              "SPEAKER meeting.hyp 1 12.500 2.500 <NA> <NA> spk2 <NA> <NA>\n"
              "SPEAKER meeting.hyp 1 20.000 0.000 <NA> <NA> spk1 <NA> <NA>\n");
    EXPECT_EQ(RTTM::write({{1, std::numeric_limits<double>::quiet_NaN(), "a"}}, "m"),
              "SPEAKER m 1 1.000 0.000 <NA> <NA> a <NA> <NA>\n");
}

TEST(RTTM, WrittenTurnsReadBackAsTheSameTurns) {
    const Segments turns{{3.5, 7.25, "spk2"}, {0, 3.5, "spk1"}, {7.25, 12.125, "spk1"}, {7.25, 8, "spk3"}};
    Segments sorted{turns[1], turns[0], turns[2], turns[3]};
    EXPECT_EQ(RTTM::parse(RTTM::write(turns, "meeting")), sorted);
}

void expectNear(double actual, double expected, const char* what) { EXPECT_NEAR(actual, expected, 1e-9) << what; }

struct ScoreCase {
    const char* name;
    Segments reference;
    Segments hypothesis;
    double collar;
    bool ignoreOverlap;
    double referenceSeconds, missSeconds, falseAlarmSeconds, confusionSeconds;
    std::vector<double> jaccardScores;
    double jer;
};

TEST(DiarizationScorer, ScoresTheTableOfCases) {
    const std::vector<ScoreCase> cases{
        {"an empty hypothesis misses all reference speech",
         {{0, 10, "A"}, {10, 20, "B"}}, {}, 0.25, true, 19, 19, 0, 0, {0, 0}, 100},
        {"an identical hypothesis with other labels scores perfectly",
         {{0, 10, "A"}, {10, 20, "B"}, {25, 30, "A"}}, {{0, 10, "x"}, {10, 20, "y"}, {25, 30, "x"}}, 0.25, true,
         23.5, 0, 0, 0, {1, 1}, 0},
        {"the collar trims a band inside each end of a turn",
         {{0, 10, "A"}}, {{0, 10, "x"}}, 0.25, true, 9.5, 0, 0, 0, {1}, 0},
        {"a turn no longer than twice the collar is not scored",
         {{0, 10, "A"}, {20, 20.5, "B"}}, {{0, 10, "x"}, {20, 20.5, "y"}}, 0.25, true, 9.5, 0, 0, 0, {1}, 0},
        {"one hypothesis speaker over two reference speakers",
         {{0, 10, "A"}, {10, 20, "B"}}, {{0, 20, "x"}}, 0, true, 20, 0, 0, 10, {0.5, 0}, 75},
        {"hypothesis speech beyond the reference is a false alarm",
         {{0, 10, "A"}}, {{0, 12, "x"}}, 0, true, 10, 0, 2, 0, {10.0 / 12}, (1 - 10.0 / 12) * 100},
        {"a hypothesis speaker in silence stays unmapped and scores 0",
         {{0, 10, "A"}}, {{0, 10, "x"}, {20, 25, "y"}}, 0, true, 10, 0, 5, 0, {1, 0}, 50},
        {"a hypothesis speaker inside excluded time adds nothing",
         {{0, 10, "A"}}, {{0.25, 9.75, "x"}, {9.8, 10, "y"}}, 0.25, true, 9.5, 0, 0, 0, {1}, 0},
        {"reference overlap is excluded from both sides",
         {{0, 10, "A"}, {5, 15, "B"}}, {{0, 5, "x"}, {5, 10, "z"}, {10, 15, "y"}}, 0, true, 10, 0, 0, 0, {1, 1}, 0},
        {"without exclusion the overlap is scored",
         {{0, 10, "A"}, {5, 15, "B"}}, {{0, 15, "x"}}, 0, false, 15, 0, 0, 5, {10.0 / 15, 0},
         (1 - 10.0 / 30) * 100},
        {"the mapping maximises the total, not each speaker's best",
         {{0, 6, "A"}, {6, 11, "B"}, {11, 16, "A"}}, {{0, 11, "x"}, {11, 16, "y"}}, 0, true, 16, 0, 0, 6,
         {5.0 / 11, 5.0 / 11}, (1 - 5.0 / 11) * 100},
        {"turns with times that are not finite are left out",
         {{0, 10, "A"}, {std::numeric_limits<double>::quiet_NaN(), 5, "B"}, {20, std::numeric_limits<double>::infinity(), "A"}},
         {{0, 10, "x"}, {-std::numeric_limits<double>::infinity(), 3, "y"}}, 0, true, 10, 0, 0, 0, {1}, 0},
        {"an empty reference scores nothing",
         {}, {{0, 10, "x"}, {10, 20, "y"}}, 0.25, true, 0, 0, 0, 0, {}, 0},
        {"a reference entirely inside excluded time scores nothing",
         {{0, 0.4, "A"}}, {{0, 10, "x"}}, 0.25, true, 0, 0, 0, 0, {}, 0},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DiarizationScore score = DiarizationScorer::score(c.reference, c.hypothesis, std::nullopt, c.collar,
                                                                c.ignoreOverlap);
        expectNear(score.referenceSeconds, c.referenceSeconds, "referenceSeconds");
        expectNear(score.missSeconds, c.missSeconds, "missSeconds");
        expectNear(score.falseAlarmSeconds, c.falseAlarmSeconds, "falseAlarmSeconds");
        expectNear(score.confusionSeconds, c.confusionSeconds, "confusionSeconds");
        ASSERT_EQ(score.jaccardScores.size(), c.jaccardScores.size());
        for (std::size_t i = 0; i < c.jaccardScores.size(); ++i) {
            expectNear(score.jaccardScores[i], c.jaccardScores[i], "jaccard");
        }
        expectNear(score.jer(), c.jer, "jer");
        EXPECT_EQ(score.collarSeconds, c.collar);
        EXPECT_EQ(score.ignoreOverlap, c.ignoreOverlap);
    }
}

TEST(DiarizationScorer, CountsTheSpeakersPassedInBeforeAnyProcessing) {
    const DiarizationScore score = DiarizationScorer::score({{0, 10, "A"}, {20, 20.2, "B"}, {30, 30.1, "C"}},
                                                            {{0, 10, "x"}, {50, 50, "y"}}, std::nullopt, 0.25, true);
    EXPECT_EQ(score.referenceSpeakerCount, 3);
    EXPECT_EQ(score.hypothesisSpeakerCount, 2);
    const DiarizationScore empty = DiarizationScorer::score({}, {{0, 1, "x"}}, std::nullopt, 0.5, false);
    EXPECT_EQ(empty.referenceSpeakerCount, 0);
    EXPECT_EQ(empty.hypothesisSpeakerCount, 1);
    EXPECT_EQ(empty.collarSeconds, 0.5);
    EXPECT_FALSE(empty.ignoreOverlap);
}

TEST(DiarizationScorer, TheAudioDurationWidensTheScoredTimeOnly) {
    const Segments reference{{0, 10, "A"}};
    EXPECT_EQ(DiarizationScorer::score(reference, {{0, 10, "x"}}, 60.0, 0, true),
              DiarizationScorer::score(reference, {{0, 10, "x"}}, std::nullopt, 0, true));
}

TEST(DiarizationScorer, ManyReferenceSpeakersFallBackToTheGreedyMapping) {
    Segments reference;
    Segments hypothesis;
    for (int i = 0; i < 70; ++i) {
        reference.push_back({i * 2.0, i * 2.0 + 1, "ref" + std::to_string(1000 + i)});
        hypothesis.push_back({i * 2.0, i * 2.0 + 1, "hyp" + std::to_string(1000 + i)});
    }
    const DiarizationScore score = DiarizationScorer::score(reference, hypothesis, std::nullopt, 0, true);
    EXPECT_NEAR(score.referenceSeconds, 70, 1e-9);
    EXPECT_NEAR(score.confusionSeconds, 0, 1e-9);
    EXPECT_NEAR(score.jer(), 0, 1e-9);
}

}  // namespace
}  // namespace tandrel
