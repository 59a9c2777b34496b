#include <gtest/gtest.h>

#include <cmath>

#include "TandrelApp/MeetingSession/MeetingSpeakerIdentification.hpp"

namespace tandrel {
namespace {

using namespace MeetingSpeakerIdentification;

SpeakerIdentityVerdict named(std::string key, std::string name, double similarity = 0.9) {
    return {std::move(key), "p-" + name, name, similarity, 0.2, false, std::nullopt};
}

MeetingSpeakerOutcome namedSystemSpeaker(std::string key, std::string label, std::string profile, std::vector<float> embedding) {
    MeetingSpeakerOutcome speaker;
    speaker.clusterKey = std::move(key);
    speaker.displayLabel = std::move(label);
    speaker.matchedProfileID = std::move(profile);
    speaker.speechSeconds = 20;
    speaker.embedding = std::move(embedding);
    return speaker;
}

std::vector<std::string> labelsInOrder(const SpeakerIdentification& identification) {
    std::vector<std::string> labels;
    for (const auto& speaker : identification.speakers) labels.push_back(speaker.displayLabel);
    return labels;
}

TEST(MeetingSpeakerIdentification, SystemLabelsFollowNamesAliasesThenNumbers) {
    const std::vector<SpeakerClusterSample> clusters{{"A", {1, 0}, 10}, {"B", {0, 1}, 10}, {"C", {1, 0}, 10}, {"D", {}, 3}};
    struct Case {
        const char* name;
        std::vector<SpeakerIdentityVerdict> verdicts;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases{
        {"one name, the rest numbered", {named("A", "Ana")}, {"Ana", "Speaker 1", "Speaker 2", "Speaker 3"}},
        {"a name twice in any case", {named("A", "Ana"), named("B", "ANA")}, {"Ana", "Speaker 1", "Speaker 2", "Speaker 3"}},
        {"reserved and invalid names", {named("A", "Others"), named("B", "One Two Three Four Five")},
         {"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4"}},
        {"an alias label does not take a number",
         {{"B", "p-3", std::nullopt, 0.9, 0.2, false, "3"}},
         {"Speaker 1", "Speaker 3", "Speaker 2", "Speaker 3"}},
        {"owner bleed", {{"C", "owner", std::nullopt, 0.9, 0.2, true, std::nullopt}}, {"Speaker 1", "Speaker 2", "You", "Speaker 3"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(labelsInOrder(buildIdentification(clusters, test.verdicts, true)), test.labels) << test.name;
    }
}

TEST(MeetingSpeakerIdentification, OutcomesCarryMatchesOnlyWithIdentificationOn) {
    const std::vector<SpeakerClusterSample> clusters{{"A", {1, 0}, 10}, {"B", {0, 1}, 8.0}, {"C", {0, 1}, 7.9}, {"D", {}, 30}};
    const auto on = buildIdentification(clusters, {named("A", "Ana")}, true);
    EXPECT_TRUE(on.identificationEnabled);
    EXPECT_EQ(on.speakers[0].matchedProfileID, "p-Ana");
    EXPECT_EQ(on.speakers[0].similarity, 0.9);
    EXPECT_FALSE(on.speakers[0].isNewProfileCandidate);
    // 8 s of speech without a verdict makes a candidate; 7.9 s or no embedding does not.
    EXPECT_TRUE(on.speakers[1].isNewProfileCandidate);
    EXPECT_FALSE(on.speakers[2].isNewProfileCandidate);
    EXPECT_FALSE(on.speakers[3].isNewProfileCandidate);
    EXPECT_FALSE(on.speakers[3].embedding);

    const auto off = buildIdentification(clusters, {named("A", "Ana")}, false);
    EXPECT_FALSE(off.identificationEnabled);
    EXPECT_EQ(labelsInOrder(off), (std::vector<std::string>{"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4"}));
    for (const auto& speaker : off.speakers) {
        EXPECT_FALSE(speaker.matchedProfileID || speaker.similarity || speaker.embedding);
        EXPECT_FALSE(speaker.isOwnerBleed || speaker.isNewProfileCandidate || speaker.isEchoMerged);
    }
}

TEST(MeetingSpeakerIdentification, ClustersFollowFirstAppearanceAndTheDatabase) {
    const std::vector<TimedSpeakerSegment> segments{{"S2", 10, 14}, {"S1", 0, 3}, {"S2", 20, 21}, {"S3", 30, 32}};
    const std::map<std::string, std::vector<float>> database{{"S1", {3, 4}}, {"S2", {0, 2}}};
    const auto clusters = clusterSamples(segments, database);
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[0], (SpeakerClusterSample{"S1", {0.6f, 0.8f}, 3}));
    EXPECT_EQ(clusters[1], (SpeakerClusterSample{"S2", {0, 1}, 5}));
    // Missing from the database: no embedding.
    EXPECT_EQ(clusters[2], (SpeakerClusterSample{"S3", {}, 2}));
    EXPECT_EQ(labelsInOrder(buildIdentification(clusters, {}, true)), (std::vector<std::string>{"Speaker 1", "Speaker 2", "Speaker 3"}));
}

TEST(MeetingSpeakerIdentification, MicrophoneClustersJoinNamedSystemSpeakersAsEcho) {
    const auto ana = namedSystemSpeaker("S1", "Ana", "p-ana", std::vector<float>{1, 0, 0, 0, 0});
    const auto anonymous = namedSystemSpeaker("S3", "Speaker 1", "p-x", std::vector<float>{0, 1, 0, 0, 0});
    const std::vector<SpeakerClusterSample> mic{
        {"mic:A", {3, 2, 1, 1, 1}, 9},  // exactly 0.75 like Ana (its length is 4)
        {"mic:B", {0, 1, 0, 0, 0}, 9},  // like the anonymous speaker only
        {"mic:C", {}, 9}};
    const auto identification = buildMicIdentification(mic, {}, true, {ana, anonymous}, 2);
    EXPECT_EQ(labelsInOrder(identification), (std::vector<std::string>{"Ana", "Speaker 2", "Speaker 3"}));
    EXPECT_TRUE(identification.speakers[0].isEchoMerged);
    EXPECT_EQ(identification.speakers[0].matchedProfileID, "p-ana");
    EXPECT_FALSE(identification.speakers[0].isNewProfileCandidate);
    EXPECT_TRUE(identification.speakers[1].isNewProfileCandidate);

    // Two system speakers equally like the cluster (0.8 each): the first keeps it.
    const auto bo = namedSystemSpeaker("S2", "Bo", "p-bo", std::vector<float>{0.8f, 0.6f});
    const auto cy = namedSystemSpeaker("S4", "Cy", "p-cy", std::vector<float>{0.8f, -0.6f});
    const std::vector<SpeakerClusterSample> between{{"mic:A", {1, 0}, 9}};
    EXPECT_EQ(labelsInOrder(buildMicIdentification(between, {}, true, {bo, cy}, 1)), std::vector<std::string>{"Bo"});
    EXPECT_EQ(labelsInOrder(buildMicIdentification(between, {}, true, {cy, bo}, 1)), std::vector<std::string>{"Cy"});
    // Identification off: nothing merges.
    const auto off = buildMicIdentification(mic, {}, false, {ana}, 1);
    EXPECT_EQ(labelsInOrder(off), (std::vector<std::string>{"Speaker 1", "Speaker 2", "Speaker 3"}));
    EXPECT_FALSE(off.speakers[0].isEchoMerged);
}

TEST(MeetingSpeakerIdentification, NumbersPrefixesAndTheFreshOwner) {
    EXPECT_EQ(nextSpeakerNumber({{"a", "Speaker 2"}, {"b", "Speaker x"}, {"c", "You"}}), 3);
    EXPECT_EQ(nextSpeakerNumber({{"a", "Ana"}, {"b", "Speaker -4"}, {"c", "Speaker "}}), 1);
    EXPECT_EQ(nextSpeakerNumber({{"a", "Speaker +7"}}), 8);

    EXPECT_EQ(micPrefixedSegments({{"S1", 1, 2}}), (std::vector<TimedSpeakerSegment>{{"mic:S1", 1, 2}}));
    EXPECT_EQ(micPrefixedDatabase(std::nullopt), std::nullopt);
    EXPECT_EQ(micPrefixedDatabase(std::map<std::string, std::vector<float>>{{"S1", {1}}}),
              (std::map<std::string, std::vector<float>>{{"mic:S1", {1}}}));

    const KnownSpeakerProfile enrolled{"me", "Me", {1, 0}, true, std::nullopt};
    const KnownSpeakerProfile guest{"g", "Guest", {0, 1}, false, "A"};
    EXPECT_EQ(withFreshOwnerProfile({guest}, std::vector<float>{0, 2}),
              (std::vector<KnownSpeakerProfile>{guest, {"owner", std::nullopt, {0, 1}, true, std::nullopt}}));
    EXPECT_EQ(withFreshOwnerProfile({enrolled}, std::vector<float>{0, 2}), std::vector<KnownSpeakerProfile>{enrolled});
    EXPECT_EQ(withFreshOwnerProfile({guest}, std::vector<float>{}), std::vector<KnownSpeakerProfile>{guest});
}

}  // namespace
}  // namespace tandrel
