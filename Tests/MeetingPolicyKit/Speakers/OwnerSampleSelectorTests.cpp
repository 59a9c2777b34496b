#include <gtest/gtest.h>

#include <cmath>

#include "Embeddings.hpp"
#include "MeetingPolicyKit/Speakers/OwnerSampleSelector.hpp"

namespace tandrel {
namespace {

using testing::unitCompletedBy;

OwnerSampleSelection select(const std::vector<SpeakerClusterSample>& mic, const std::vector<SpeakerClusterSample>& system,
                            const std::optional<std::vector<float>>& ownerReference = std::nullopt) {
    return OwnerSampleSelector::select(mic, system, SpeakerIdentityConfig{}, OwnerSampleSelector::defaultDominanceRatio,
                                       ownerReference);
}

TEST(OwnerSampleSelector, NoMicrophoneClusters) {
    EXPECT_EQ(select({}, {{"sys", {1, 0}, 30}}), OwnerSampleSelection{});
}

TEST(OwnerSampleSelector, WithoutSystemEmbeddingsNothingIsVetoed) {
    const std::vector<SpeakerClusterSample> mic{{"mic:0", {1, 0}, 30}, {"mic:1", {1, 0}, 9}};
    for (const auto& system : {std::vector<SpeakerClusterSample>{}, std::vector<SpeakerClusterSample>{{"sys", {}, 30}}}) {
        const OwnerSampleSelection selection = select(mic, system);
        EXPECT_TRUE(selection.vetoedClusterKeys.empty());
        EXPECT_EQ(selection.survivingQualifyingKeys, (std::set<std::string>{"mic:0", "mic:1"}));
        EXPECT_EQ(selection.ownerSample, mic[0]);
    }
}

TEST(OwnerSampleSelector, EchoVetoBand) {
    // A microphone cluster (echo, 0, r) against system audio (1, 0, 0); an owner reference
    // (0, q, owner / r) is exactly `owner` like it.
    const std::vector<float> systemAxis{1, 0, 0};
    const auto clusterAt = [](double echo) { return unitCompletedBy({echo, 0}); };
    const auto referenceFor = [](double echo, double owner) {
        const double third = owner / std::sqrt(1 - echo * echo);
        return std::vector<float>{0, static_cast<float>(std::sqrt(1 - third * third)), static_cast<float>(third)};
    };
    struct Case {
        const char* name;
        std::vector<float> cluster;
        std::vector<float> system;
        std::optional<std::vector<float>> ownerReference;
        bool vetoed;
    };
    const std::vector<Case> cases{
        // {3, 2, 1, 1, 1} has length 4: its similarity to the first axis is exactly 0.75.
        {"exactly at the veto", {3, 2, 1, 1, 1}, {1, 0, 0, 0, 0}, std::nullopt, true},
        {"below the split band", clusterAt(0.49), systemAxis, std::nullopt, false},
        {"in the band, owner closer by more than the margin", clusterAt(0.60), systemAxis, referenceFor(0.60, 0.72), false},
        {"in the band, owner not closer by the margin", clusterAt(0.60), systemAxis, referenceFor(0.60, 0.68), true},
        {"in the band without owner reference", clusterAt(0.60), systemAxis, std::nullopt, true},
        {"in the band with an empty owner reference", clusterAt(0.60), systemAxis, std::vector<float>{}, true},
        {"in the band with a reference of another length", clusterAt(0.60), systemAxis, std::vector<float>{1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnerSampleSelection selection = select({{"mic:0", c.cluster, 30}}, {{"sys", c.system, 30}}, c.ownerReference);
        EXPECT_EQ(selection.vetoedClusterKeys.contains("mic:0"), c.vetoed);
        EXPECT_EQ(selection.survivingQualifyingKeys.contains("mic:0"), !c.vetoed);
        EXPECT_EQ(selection.ownerSample.has_value(), !c.vetoed);
    }
}

TEST(OwnerSampleSelector, QualifyingAndCandidates) {
    const OwnerSampleSelection selection =
        select({{"short", {1, 0}, 7.9}, {"silent", {}, 40}, {"owner", {1, 0}, 8.0}}, {{"sys", {0, 1}, 30}});
    EXPECT_EQ(selection.survivingQualifyingKeys, (std::set<std::string>{"silent", "owner"}));
    ASSERT_TRUE(selection.ownerSample);
    // The 40 s cluster has no embedding and cannot be the sample; the single candidate needs no lead.
    EXPECT_EQ(selection.ownerSample->clusterKey, "owner");
}

TEST(OwnerSampleSelector, DominanceRatio) {
    struct Case {
        double first;
        double second;
        std::optional<std::string> owner;
    };
    for (const Case& c : {Case{30, 20, "a"}, Case{20, 30, "b"}, Case{29, 20, std::nullopt}, Case{20, 20, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.first) + " vs " + std::to_string(c.second));
        const OwnerSampleSelection selection = select({{"a", {1, 0}, c.first}, {"b", {1, 0}, c.second}}, {});
        EXPECT_EQ(selection.ownerSample ? std::optional(selection.ownerSample->clusterKey) : std::nullopt, c.owner);
    }
}

}  // namespace
}  // namespace tandrel
