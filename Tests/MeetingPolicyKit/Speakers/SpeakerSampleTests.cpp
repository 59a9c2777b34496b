#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/SpeakerSampleBackfill.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerSampleSelection.hpp"

namespace tandrel {
namespace {

using SpeakerSampleSelection::Selection;
using SpeakerSampleSelection::SpeakerSampleSegment;

const SpeakerSampleSelection::Config sampleConfig{4.0, 1.5, 0.6};

std::optional<Selection> cleanest(const std::vector<SpeakerSampleSegment>& segments,
                                  const SpeakerSampleSelection::Config& config = sampleConfig) {
    return SpeakerSampleSelection::cleanestSample(segments, "S1", config);
}

TEST(SpeakerSampleSelection, PausesUpToTheMaximumJoinRuns) {
    const std::vector<SpeakerSampleSegment> segments{{"S1", 3.5, 5}, {"S1", 0, 1}, {"S1", 1.5, 3}};
    EXPECT_EQ(cleanest(segments, {4.0, 1.5, 0.5}), (Selection{0, 4, 5}));
    // A pause just above the maximum starts a new run: the longest is then 1.5–3 (the earliest of
    // the two 1.5 s runs).
    EXPECT_EQ(cleanest(segments, {4.0, 1.5, 0.49}), (Selection{1.5, 3, 1.5}));
}

TEST(SpeakerSampleSelection, RunChoice) {
    struct Case {
        const char* name;
        std::vector<SpeakerSampleSegment> segments;
        std::optional<Selection> expected;
    };
    const std::vector<Case> cases{
        {"overlapping segments end at the latest end", {{"S1", 0, 3}, {"S1", 1, 2}, {"S1", 2.5, 3.2}},
         Selection{0, 3.2, 3.2}},
        {"equal runs: the earlier", {{"S1", 10, 12}, {"S1", 0, 2}}, Selection{0, 2, 2}},
        {"a run as long as the minimum", {{"S1", 0, 1.5}}, Selection{0, 1.5, 1.5}},
        {"a run shorter than the minimum", {{"S1", 0, 1.4}}, std::nullopt},
        {"other clusters and empty segments are ignored",
         {{"S1", 0, 1}, {"S2", 1, 2}, {"S1", 1.7, 2.5}, {"S1", 3, 3}, {"S1", 5, 4}}, std::nullopt},
        {"no segments of the cluster", {{"S2", 0, 10}}, std::nullopt},
        {"a long run gives the target window", {{"S1", 2, 12}}, Selection{2, 6, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Selection> selection = cleanest(c.segments);
        EXPECT_EQ(selection, c.expected);
        if (selection && selection->runDuration < sampleConfig.targetDurationSeconds) {
            EXPECT_EQ(selection->duration(), selection->runDuration);
        }
    }
}

TEST(SpeakerSampleBackfill, SelectSource) {
    using SpeakerSampleBackfill::Channel;
    using SpeakerSampleBackfill::SourceCandidate;
    using SpeakerSampleBackfill::SourceSelection;
    struct Case {
        const char* name;
        std::vector<SourceCandidate> candidates;
        std::optional<SourceSelection> expected;
    };
    const std::vector<Case> cases{
        {"most speech wins; unusable audio and silence are skipped",
         {{1, "S1", 10, true}, {2, "mic:1", 30, true}, {3, "S3", 90, false}, {4, "S4", 0, true}},
         SourceSelection{2, "mic:1", Channel::mic, 30}},
        {"equal speech: the larger meeting", {{7, "S1", 10, true}, {9, "S2", 10, true}, {8, "S3", 10, true}},
         SourceSelection{9, "S2", Channel::system, 10}},
        {"equal in both: the earlier", {{5, "first", 10, true}, {5, "second", 10, true}},
         SourceSelection{5, "first", Channel::system, 10}},
        {"nothing usable", {{1, "S1", 10, false}, {2, "S2", 0, true}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeakerSampleBackfill::selectSource(c.candidates, "mic:"), c.expected);
    }
}

TEST(SpeakerSampleBackfill, Channels) {
    using SpeakerSampleBackfill::Channel;
    EXPECT_EQ(SpeakerSampleBackfill::channel("mic:0", "mic:"), Channel::mic);
    EXPECT_EQ(SpeakerSampleBackfill::channel("MIC:0", "mic:"), Channel::system);
    EXPECT_EQ(SpeakerSampleBackfill::channel("mic", "mic:"), Channel::system);
    EXPECT_EQ(rawValue(Channel::mic), "mic");
    EXPECT_EQ(fromRawValue<Channel>("system"), Channel::system);
    EXPECT_EQ(fromRawValue<Channel>("mic"), Channel::mic);
    EXPECT_EQ(fromRawValue<Channel>("Mic"), std::nullopt);
}

TEST(SpeakerSampleBackfill, MatchCluster) {
    using SpeakerSampleBackfill::ClusterMatch;
    const std::vector<float> profile{1, 0};
    // {3, 4} is exactly 0.6 like the profile.
    const std::vector<SpeakerClusterSample> clusters{
        {"silent", {}, 10}, {"at minimum", {3, 4}, 10}, {"other length", {1, 0, 0}, 10}, {"twin", {3, 4}, 10}};
    EXPECT_EQ(SpeakerSampleBackfill::matchCluster(clusters, profile, 0.6), (ClusterMatch{"at minimum", 0.6}));
    EXPECT_EQ(SpeakerSampleBackfill::matchCluster(clusters, profile, 0.61), std::nullopt);
    EXPECT_EQ(SpeakerSampleBackfill::matchCluster({{"other length", {1, 0, 0}, 10}}, profile, 0),
              (ClusterMatch{"other length", 0}));
    EXPECT_EQ(SpeakerSampleBackfill::matchCluster(clusters, {}, 0), std::nullopt);
    EXPECT_EQ(SpeakerSampleBackfill::matchCluster({}, profile, 0), std::nullopt);
}

}  // namespace
}  // namespace tandrel
