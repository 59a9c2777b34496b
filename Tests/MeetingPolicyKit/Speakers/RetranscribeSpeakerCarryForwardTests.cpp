#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/RetranscribeSpeakerCarryForward.hpp"

namespace tandrel {
namespace {

namespace CarryForward = RetranscribeSpeakerCarryForward;
using CarryForward::PriorSpeaker;
using CarryForward::Result;
using Labels = std::map<std::string, std::string>;

const std::vector<float> e1{1, 0};
const std::vector<float> e2{0, 1};

Result resolveCarryForward(const std::vector<SpeakerClusterSample>& clusters, const std::vector<PriorSpeaker>& priors,
               const Labels& baseLabels = {}) {
    return CarryForward::resolve(clusters, priors, baseLabels, CarryForward::sameMeetingSimilarityFloor);
}

TEST(RetranscribeSpeakerCarryForward, GenericLabels) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"Speaker 2", true},  {"SPEAKER 2", true}, {"Speaker   12", true}, {"Speaker\t3", true},
        {"  Speaker 4 ", true}, {"Speaker2", false}, {"YOU", true},        {"Others", true},
        {"", true},           {" \t", true},       {"Alice", false},      {"Speaker A", false},
    };
    for (const auto& [label, generic] : cases) {
        EXPECT_EQ(CarryForward::isGenericLabel(label), generic) << "«" << label << "»";
    }
}

TEST(RetranscribeSpeakerCarryForward, NoNewClusters) {
    EXPECT_EQ(resolveCarryForward({}, {{"Alice", e1, 10}, {"alice", {}, 5}, {"Speaker 1", {}, 5}}),
              (Result{Labels{}, 0, 0, 0, 1}));
}

TEST(RetranscribeSpeakerCarryForward, ByEmbeddingThenByRank) {
    // Alice is matched by voice. Speaker 2's voice is identical to k2's, but a generic label never
    // takes part in voice matching; by rank Carol (20 s) and Bob (10 s) come before it and take the
    // two remaining clusters (30 s and 5 s).
    const Result result = resolveCarryForward({{"k1", e1, 1}, {"k2", e2, 30}, {"k3", {}, 5}},
                                  {{"Alice", e1, 60}, {"Bob", {}, 10}, {"Speaker 2", e2, 50}, {"Carol", {}, 20}});
    EXPECT_EQ(result, (Result{Labels{{"k1", "Alice"}, {"k2", "Carol"}, {"k3", "Bob"}}, 1, 2, 3, 3}));
}

TEST(RetranscribeSpeakerCarryForward, ThenBaseLabelsThenFreshNumbers) {
    // The generic prior SPEAKER 1 goes by rank to k2, the longest remaining cluster. Among the rest,
    // a named base label is kept; a generic one (Speaker 7) or one already chosen (ALICE) gives way
    // to the next free number, which skips the taken "speaker 1".
    const Result result =
        resolveCarryForward({{"k1", e1, 10}, {"k2", {}, 2}, {"k3", {}, 1}, {"k4", {}, 1}, {"k5", {}, 1}, {"k6", {}, 1}},
                {{"SPEAKER 1", {}, 9}, {"Alice", e1, 30}},
                {{"k3", "Dana Ek"}, {"k4", "Speaker 7"}, {"k5", "ALICE"}});
    EXPECT_EQ(result.labelsByCluster, (Labels{{"k1", "Alice"},
                                              {"k2", "SPEAKER 1"},
                                              {"k3", "Dana Ek"},
                                              {"k4", "Speaker 2"},
                                              {"k5", "Speaker 3"},
                                              {"k6", "Speaker 4"}}));
    EXPECT_EQ(result.embeddingMatched, 1);
    EXPECT_EQ(result.rankMatched, 1);
    EXPECT_EQ(result.preservedNames, 1);
    EXPECT_EQ(result.priorNames, 1);
}

TEST(RetranscribeSpeakerCarryForward, SimilarityFloorIsInclusive) {
    // {3, 4} is exactly 0.6 like {1, 0}.
    EXPECT_EQ(CarryForward::resolve({{"k1", {3, 4}, 1}, {"k2", {}, 9}}, {{"Alice", e1, 1}}, {}, 0.6).embeddingMatched, 1);
    EXPECT_EQ(CarryForward::resolve({{"k1", {3, 4}, 1}, {"k2", {}, 9}}, {{"Alice", e1, 1}}, {}, 0.61).labelsByCluster,
              (Labels{{"k1", "Speaker 1"}, {"k2", "Alice"}}));
}

TEST(RetranscribeSpeakerCarryForward, EqualSimilarityGoesToTheSmallerKey) {
    const Result result = resolveCarryForward({{"b", e1, 10}, {"a", e1, 10}}, {{"Alice", e1, 10}});
    EXPECT_EQ(result.labelsByCluster, (Labels{{"a", "Alice"}, {"b", "Speaker 1"}}));
}

TEST(RetranscribeSpeakerCarryForward, ANameIsCarriedOnce) {
    // The voice match carries Bob; the second "bob" is passed over without consuming k2, which
    // then goes to Carol.
    const Result result = resolveCarryForward({{"k1", e1, 5}, {"k2", {}, 3}}, {{"Bob", e1, 20}, {"bob", {}, 10}, {"Carol", {}, 5}});
    EXPECT_EQ(result, (Result{Labels{{"k1", "Bob"}, {"k2", "Carol"}}, 1, 1, 2, 2}));
    // Without voices, the rank fallback skips the second Bob the same way.
    EXPECT_EQ(resolveCarryForward({{"k1", {}, 5}, {"k2", {}, 3}}, {{"Bob", {}, 20}, {"bob", {}, 10}}).labelsByCluster,
              (Labels{{"k1", "Bob"}, {"k2", "Speaker 1"}}));
}

TEST(RetranscribeSpeakerCarryForward, LabelsAreCarriedExactlyAsStored) {
    const Result result = resolveCarryForward({{"k1", e1, 5}, {"k2", {}, 3}}, {{" Alice ", e1, 20}, {"Alice", {}, 10}});
    EXPECT_EQ(result, (Result{Labels{{"k1", " Alice "}, {"k2", "Alice"}}, 1, 1, 2, 2}));
}

}  // namespace
}  // namespace tandrel
