#include <gtest/gtest.h>

#include <cmath>

#include "Embeddings.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"

namespace tandrel {
namespace {

using testing::unitCompletedBy;
using testing::unitWithCosine;

const std::vector<float> reference{1, 0};

KnownSpeakerProfile guest(std::string id, std::vector<float> embedding, std::optional<std::string> name = std::nullopt) {
    return KnownSpeakerProfile{std::move(id), std::move(name), std::move(embedding), false, std::nullopt};
}

KnownSpeakerProfile owner(std::vector<float> embedding) {
    return KnownSpeakerProfile{"owner", std::nullopt, std::move(embedding), true, std::nullopt};
}

std::vector<SpeakerIdentityVerdict> resolve(const std::vector<SpeakerClusterSample>& clusters,
                                            const std::vector<KnownSpeakerProfile>& profiles) {
    return SpeakerIdentityResolver::resolve(clusters, profiles, SpeakerIdentityConfig{});
}

TEST(SpeakerIdentityResolver, WithoutProfilesEveryClusterIsUnmatched) {
    const auto verdicts = resolve({{"S1", reference, 30}, {"S2", {}, 2}}, {});
    ASSERT_EQ(verdicts.size(), 2U);
    for (const SpeakerIdentityVerdict& verdict : verdicts) {
        EXPECT_EQ(verdict.matchedProfileID, std::nullopt);
        EXPECT_EQ(verdict.similarity, 0);
        EXPECT_EQ(verdict.margin, 0);
        EXPECT_FALSE(verdict.isOwnerBleed);
    }
    EXPECT_EQ(verdicts[1].clusterKey, "S2");
}

TEST(SpeakerIdentityResolver, OwnerBleedAtThresholdAlsoForShortClusters) {
    // {3, 2, 1, 1, 1} has length 4, so its similarity to the first axis is exactly 0.75.
    const std::vector<float> axis{1, 0, 0, 0, 0};
    const auto verdicts = resolve({{"short", {3, 2, 1, 1, 1}, 1.0}, {"far", {0, 1, 0, 0, 0}, 30}}, {owner(axis)});
    EXPECT_EQ(verdicts[0], (SpeakerIdentityVerdict{"short", "owner", std::nullopt, 0.75, 1.0, true, std::nullopt}));
    EXPECT_EQ(verdicts[1], (SpeakerIdentityVerdict{"far", std::nullopt, std::nullopt, 0, 0, false, std::nullopt}));
}

TEST(SpeakerIdentityResolver, SingleGuestByAcceptSimilarityAndSpeech) {
    struct Case {
        double similarity;
        double speechSeconds;
        bool accepted;
    };
    for (const Case& c : {Case{0.70, 10, true}, Case{0.60, 10, false}, Case{0.95, 7.9, false}}) {
        SCOPED_TRACE(c.similarity);
        const auto verdicts = resolve({{"S1", unitWithCosine(c.similarity), c.speechSeconds}},
                                      {guest("p1", reference, std::string("  Ana Lee \n"))});
        EXPECT_NEAR(verdicts[0].similarity, c.similarity, 1e-6);
        if (c.accepted) {
            EXPECT_EQ(verdicts[0].matchedProfileID, "p1");
            EXPECT_EQ(verdicts[0].matchedName, "Ana Lee");
            // With a single guest profile there is no runner-up: the margin is the similarity.
            EXPECT_NEAR(verdicts[0].margin, c.similarity, 1e-6);
        } else {
            EXPECT_EQ(verdicts[0].matchedProfileID, std::nullopt);
            EXPECT_EQ(verdicts[0].margin, 0);
        }
    }
}

TEST(SpeakerIdentityResolver, AmbiguousPairIsAcceptedInALaterPass) {
    // A = e1, B = 0.5 e1 + 0.866 e2: X is 0.80 like A and 0.76 like B; Y is 0.20 like A and 0.78 like B.
    const double b2 = std::sqrt(0.75);
    const std::vector<float> profileA{1, 0, 0};
    const std::vector<float> profileB{0.5F, static_cast<float>(b2), 0};
    const auto x = unitCompletedBy({0.80, (0.76 - 0.40) / b2});
    const auto y = unitCompletedBy({0.20, (0.78 - 0.10) / b2});
    const auto verdicts = resolve({{"X", x, 20}, {"Y", y, 20}}, {guest("A", profileA), guest("B", profileB)});

    EXPECT_EQ(verdicts[0].matchedProfileID, "A");
    EXPECT_NEAR(verdicts[0].similarity, 0.80, 1e-6);
    EXPECT_NEAR(verdicts[0].margin, 0.80, 1e-6);
    EXPECT_EQ(verdicts[1].matchedProfileID, "B");
    EXPECT_NEAR(verdicts[1].margin, 0.58, 1e-6);
}

TEST(SpeakerIdentityResolver, AmbiguousVerdictKeepsTheFailedMargin) {
    const auto verdicts = resolve({{"X", unitWithCosine(0.9), 20}},
                                  {guest("A", reference), guest("B", unitWithCosine(0.99))});
    ASSERT_EQ(verdicts.size(), 1U);
    EXPECT_EQ(verdicts[0].matchedProfileID, std::nullopt);
    EXPECT_GT(verdicts[0].similarity, 0.9);
    EXPECT_LT(verdicts[0].margin, 0.08);
}

TEST(SpeakerIdentityResolver, GuestMatchBeatsOwnerBleedOnlyWhenMoreSimilar) {
    // Owner = e1 and guest G = 0.6 e1 + 0.8 e2; the cluster is 0.80 like the owner.
    const std::vector<float> ownerEmbedding{1, 0, 0};
    for (const auto& [guestSimilarity, expectGuest] : {std::pair{0.78, false}, std::pair{0.85, true}}) {
        SCOPED_TRACE(guestSimilarity);
        const auto cluster = unitCompletedBy({0.80, (guestSimilarity - 0.48) / 0.8});
        const auto verdicts = resolve({{"S1", cluster, 20}}, {owner(ownerEmbedding), guest("G", {0.6F, 0.8F, 0})});
        EXPECT_EQ(verdicts[0].matchedProfileID, expectGuest ? "G" : "owner");
        EXPECT_EQ(verdicts[0].isOwnerBleed, !expectGuest);
        EXPECT_NEAR(verdicts[0].similarity, expectGuest ? guestSimilarity : 0.80, 1e-6);
    }
}

TEST(SpeakerIdentityResolver, OwnerBleedBeatsAnAmbiguousGuestPair) {
    const std::vector<float> ownerEmbedding{1, 0, 0};
    const auto cluster = unitCompletedBy({0.80, (0.85 - 0.48) / 0.8});
    // Two guests equally like the cluster (0.85): neither pair leads by the margin.
    const auto verdicts = resolve({{"S1", cluster, 20}},
                                  {owner(ownerEmbedding), guest("G1", {0.6F, 0.8F, 0}), guest("G2", {0.6F, 0.8F, 0})});
    EXPECT_EQ(verdicts[0].matchedProfileID, "owner");
    EXPECT_TRUE(verdicts[0].isOwnerBleed);
}

TEST(SpeakerIdentityResolver, TakenProfileFallsBackToUnmatchedWithBestSimilarity) {
    const auto verdicts = resolve({{"near", unitWithCosine(0.95), 20}, {"farther", unitWithCosine(0.90), 20}},
                                  {guest("A", reference)});
    EXPECT_EQ(verdicts[0].matchedProfileID, "A");
    EXPECT_EQ(verdicts[1].matchedProfileID, std::nullopt);
    EXPECT_NEAR(verdicts[1].similarity, 0.90, 1e-6);
    EXPECT_EQ(verdicts[1].margin, 0);
}

TEST(SpeakerIdentityResolver, EqualSimilaritiesGoToTheEarlierClusterAndProfile) {
    const auto verdicts = resolve({{"first", reference, 20}, {"second", reference, 20}},
                                  {guest("A", reference), guest("B", {0, 1})});
    EXPECT_EQ(verdicts[0].matchedProfileID, "A");
    EXPECT_EQ(verdicts[1].matchedProfileID, std::nullopt);
}

TEST(SpeakerIdentityResolver, AliasOnlyWithoutDisplayName) {
    KnownSpeakerProfile unnamed = guest("A", reference, std::string("   "));
    unnamed.stableAlias = "C";
    KnownSpeakerProfile named = guest("B", {0, 1}, std::string("Bo Ek"));
    named.stableAlias = "D";
    const auto verdicts = resolve({{"S1", reference, 20}, {"S2", {0, 1}, 20}}, {unnamed, named});
    EXPECT_EQ(verdicts[0].matchedName, std::nullopt);
    EXPECT_EQ(verdicts[0].matchedAlias, "C");
    EXPECT_EQ(verdicts[1].matchedName, "Bo Ek");
    EXPECT_EQ(verdicts[1].matchedAlias, std::nullopt);
}

TEST(SpeakerIdentityResolver, ClustersSharingAKeyShareTheVerdict) {
    const auto verdicts = resolve({{"S1", reference, 20}, {"S1", {0, 1}, 20}}, {guest("A", reference)});
    EXPECT_EQ(verdicts[0], verdicts[1]);
    EXPECT_EQ(verdicts[1].matchedProfileID, "A");
}

TEST(SpeakerIdentityResolver, CosineSimilarity) {
    EXPECT_DOUBLE_EQ(SpeakerIdentityResolver::cosineSimilarity({3, 4}, {3, 4}), 1.0);
    EXPECT_DOUBLE_EQ(SpeakerIdentityResolver::cosineSimilarity({1, 0}, {3, 4}), 0.6);
    EXPECT_EQ(SpeakerIdentityResolver::cosineSimilarity({}, {}), 0);
    EXPECT_EQ(SpeakerIdentityResolver::cosineSimilarity({1, 0}, {1, 0, 0}), 0);
    EXPECT_EQ(SpeakerIdentityResolver::cosineSimilarity({0, 0}, {1, 0}), 0);
}

TEST(SpeakerIdentityResolver, NormalisingAndBlending) {
    EXPECT_EQ(SpeakerIdentityResolver::l2Normalized({3, 4}), (std::vector<float>{0.6F, 0.8F}));
    EXPECT_EQ(SpeakerIdentityResolver::l2Normalized({0, 0}), (std::vector<float>{0, 0}));
    EXPECT_EQ(SpeakerIdentityResolver::l2Normalized({}), std::vector<float>{});

    EXPECT_EQ(SpeakerIdentityResolver::blend({3, 4}, {}, 0.9F), (std::vector<float>{3, 4}));
    EXPECT_EQ(SpeakerIdentityResolver::blend({}, {1, 2}, 0.9F), (std::vector<float>{1, 2}));
    EXPECT_EQ(SpeakerIdentityResolver::blend({}, {}, 0.9F), std::vector<float>{});
    const std::vector<float> blended = SpeakerIdentityResolver::blend({1, 0}, {0, 1}, 0.9F);
    EXPECT_NEAR(std::hypot(blended[0], blended[1]), 1.0, 1e-6);
    EXPECT_NEAR(blended[0] / blended[1], 9.0, 1e-5);
}

TEST(SpeakerIdentityResolver, StableAliases) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {-1, "A"}, {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [index, alias] : cases) {
        EXPECT_EQ(SpeakerIdentityResolver::stableAlias(index), alias) << index;
    }
}

}  // namespace
}  // namespace tandrel
