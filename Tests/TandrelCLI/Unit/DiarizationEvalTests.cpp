#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TandrelCLI/DiarizationEval.hpp"
#include "TandrelCLI/PrettyJSON.hpp"

namespace tandrel {
namespace {

DiarizationScore scoreOf(double referenceSeconds, double errorSeconds, std::vector<double> jaccard,
                         int referenceSpeakers = 2, int hypothesisSpeakers = 2) {
    DiarizationScore score = DiarizationScore::zero();
    score.referenceSeconds = referenceSeconds;
    score.missSeconds = errorSeconds / 2;
    score.confusionSeconds = errorSeconds / 2;
    score.jaccardScores = std::move(jaccard);
    score.referenceSpeakerCount = referenceSpeakers;
    score.hypothesisSpeakerCount = hypothesisSpeakers;
    return score;
}

DiarizationAggregate aggregateWith(double der, double jer, double accuracy = 100, int files = 3) {
    return {files, der, der / 2, 0, der / 2, jer, accuracy};
}

TEST(DiarizationAggregate, PoolsRatesByScoredTimeAndJaccardScoresAcrossFiles) {
    const DiarizationAggregate pooled = DiarizationAggregate::pooled(
        {scoreOf(10, 1, {1}), scoreOf(30, 6, {0.5, 0.5}, 3, 2), scoreOf(0, 0, {})});
    EXPECT_EQ(pooled.fileCount, 3);
    EXPECT_DOUBLE_EQ(pooled.der, 17.5);  // not the 15 % of averaging the files
    EXPECT_DOUBLE_EQ(pooled.missRate, 8.75);
    EXPECT_DOUBLE_EQ(pooled.speakerErrorRate, 8.75);
    EXPECT_DOUBLE_EQ(pooled.jer, (1 - 2.0 / 3) * 100);  // three Jaccard scores in all
    EXPECT_DOUBLE_EQ(pooled.speakerCountAccuracy, 2.0 / 3 * 100);
    EXPECT_EQ(DiarizationAggregate::pooled({}), DiarizationAggregate{});
    EXPECT_EQ(DiarizationAggregate::pooled({scoreOf(10, 1, {})}).jer, 0);
}

TEST(DiarizationFileReport, DerivesRatesFromTheScoreAndZeroWithoutScoredTime) {
    const DiarizationFileReport row("meeting", scoreOf(20, 5, {0.5}, 3, 2));
    EXPECT_DOUBLE_EQ(row.der, 25);
    EXPECT_DOUBLE_EQ(row.missRate, 12.5);
    EXPECT_DOUBLE_EQ(row.jer, 50);
    EXPECT_FALSE(row.speakerCountCorrect);
    const DiarizationFileReport empty("silence", scoreOf(0, 5, {}));
    EXPECT_EQ(empty.der, 0);
    EXPECT_EQ(empty.missRate, 0);
    EXPECT_TRUE(empty.speakerCountCorrect);
}

TEST(DiarizationRatchet, ComparesWithATolerance) {
    struct Case {
        DiarizationAggregate measured;
        std::vector<std::string> regressions;
        std::vector<std::string> improvements;
    };
    const DiarizationAggregate baseline = aggregateWith(12, 30, 90);
    const std::vector<Case> cases{
        {aggregateWith(12.04, 30, 90), {}, {}},
        {aggregateWith(12.06, 30, 90), {"DER worsened: 12.00% \u2192 12.06%"}, {}},
        {aggregateWith(11.94, 30, 90), {}, {"DER improved: 12.00% \u2192 11.94%"}},
        {aggregateWith(11.98, 29, 90), {}, {"JER improved: 30.00% \u2192 29.00%"}},
        {aggregateWith(13, 31, 80),
         {"DER worsened: 12.00% \u2192 13.00%", "JER worsened: 30.00% \u2192 31.00%",
          "speaker-count accuracy worsened: 90.00% \u2192 80.00%"},
         {}},
        {aggregateWith(12, 30, 100), {}, {"speaker-count accuracy improved: 90.00% \u2192 100.00%"}},
    };
    for (const Case& test : cases) {
        const DiarizationRatchet::Comparison comparison = DiarizationRatchet::compare(test.measured, baseline);
        EXPECT_EQ(comparison.regressions, test.regressions);
        EXPECT_EQ(comparison.improvements, test.improvements);
    }
}

TEST(DiarizationRatchet, TightensOnlyTowardsBetterNumbers) {
    DiarizationBaseline baseline = DiarizationBaseline::fresh(0.25, "offline-community1");
    const auto seeded = DiarizationRatchet::tighten(baseline, aggregateWith(12, 30), false);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->aggregate, aggregateWith(12, 30));

    baseline.aggregate = aggregateWith(12, 30);
    baseline.files = std::map<std::string, double>{{"kept", 1.5}};
    const auto tightened = DiarizationRatchet::tighten(baseline, aggregateWith(11.98, 29), false);
    ASSERT_TRUE(tightened);
    EXPECT_EQ(tightened->aggregate->der, 11.98);
    EXPECT_EQ(tightened->aggregate->jer, 29);
    EXPECT_EQ(tightened->files, baseline.files);
    EXPECT_EQ(tightened->note, baseline.note);

    // Within the tolerance a worse number is not taken over, a better one is.
    const auto mixed = DiarizationRatchet::tighten(baseline, aggregateWith(12.04, 29.97), false);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->aggregate->der, 12);
    EXPECT_EQ(mixed->aggregate->jer, 29.97);

    EXPECT_FALSE(DiarizationRatchet::tighten(baseline, aggregateWith(12, 30), false));
    EXPECT_FALSE(DiarizationRatchet::tighten(baseline, aggregateWith(12.04, 30.04), false));
    const auto moreFiles = DiarizationRatchet::tighten(baseline, aggregateWith(12, 30, 100, 4), false);
    ASSERT_TRUE(moreFiles);
    EXPECT_EQ(moreFiles->aggregate->fileCount, 4);

    EXPECT_FALSE(DiarizationRatchet::tighten(baseline, aggregateWith(13, 29), false));
    const auto forced = DiarizationRatchet::tighten(baseline, aggregateWith(13, 29), true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->aggregate, aggregateWith(13, 29));
}

TEST(DiarizationBaseline, WrittenNumbersReadBackAsTheSameDoubles) {
    DiarizationBaseline baseline = DiarizationBaseline::fresh(0.25, "offline-community1");
    baseline.aggregate = DiarizationAggregate{3, 100.0 / 3, 0.1 + 0.2, 1e-17, 12, 37.5, 200.0 / 3};
    baseline.files = std::map<std::string, double>{{"a", 2.0 / 7}};
    EXPECT_EQ(baselineFromJSON(nlohmann::json::parse(prettyJSON(toJSON(baseline)))), baseline);

    DiarizationBaseline unseeded = DiarizationBaseline::fresh(0.5, "e");
    const nlohmann::json json = toJSON(unseeded);
    EXPECT_FALSE(json.contains("aggregate"));
    EXPECT_FALSE(json.contains("files"));
    EXPECT_EQ(baselineFromJSON(json), unseeded);
    EXPECT_EQ(std::string(DiarizationBaseline::freshNote).size(), 311u);
}

TEST(DiarizationScore, EncodesAllNineFieldsAndDecodingRequiresEachOfThem) {
    DiarizationScore score = scoreOf(19, 9.5, {1.0 / 3, 0}, 3, 2);
    score.falseAlarmSeconds = 0.1 + 0.2;
    const nlohmann::json json = toJSON(score);
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(scoreFromJSON(nlohmann::json::parse(prettyJSON(json))), score);
    for (const auto& [key, value] : json.items()) {
        nlohmann::json partial = json;
        partial.erase(key);
        EXPECT_THROW(scoreFromJSON(partial), Error) << key;
    }
}

TEST(DiarizationBaseline, DecodingRefusesMissingAndMistypedKeys) {
    const nlohmann::json valid = toJSON(DiarizationBaseline::fresh(0.25, "e"));
    struct Case {
        const char* key;
        nlohmann::json value;  // null: removed
        std::string message;
    };
    const std::vector<Case> cases{
        {"schemaVersion", nullptr, "the key \"schemaVersion\" is missing."},
        {"schemaVersion", 1.5, "the key \"schemaVersion\" is not an integer."},
        {"note", 3, "the key \"note\" is not a string."},
        {"collarSeconds", "0.25", "the key \"collarSeconds\" is not a number."},
        {"ignoreOverlap", 1, "the key \"ignoreOverlap\" is not a boolean."},
        {"aggregate", nlohmann::json{{"fileCount", 1}}, "the key \"der\" is missing."},
        {"files", nlohmann::json{{"a", "b"}}, "the key \"files.a\" is not a number."},
    };
    for (const Case& test : cases) {
        nlohmann::json json = valid;
        if (test.value.is_null()) {
            json.erase(test.key);
        } else {
            json[test.key] = test.value;
        }
        try {
            baselineFromJSON(json);
            ADD_FAILURE() << test.key;
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), test.message);
        }
    }
}

}  // namespace
}  // namespace tandrel
