#include <gtest/gtest.h>

#include <vector>

#include "MeetingPolicyKit/Speakers/ActiveSpeakerFusion.hpp"

namespace tandrel {
namespace {

const ActiveSpeakerFusionConfig sessionConfig{3, 20.0, 0.7, 1.0};

std::vector<ActiveSpeakerUIEvent> every(double from, double to, double step, const std::string& name) {
    std::vector<ActiveSpeakerUIEvent> events;
    for (double t = from; t <= to; t += step) {
        events.push_back({t, name});
    }
    return events;
}

TEST(ActiveSpeakerFusion, NamesTheClusterWhoseTurnsHoldTheNameLongEnoughAndPurely) {
    const std::vector<SpeakerTurn> turns{{"S1", 0, 40}, {"S2", 40, 80}};
    auto events = every(1, 31, 10, "Alice Smith");    // 4 events over 30 s in S1
    const auto bob = every(41, 61, 10, "Bob Jones");  // 3 events over 20 s in S2
    events.insert(events.end(), bob.begin(), bob.end());
    const auto suggestions = ActiveSpeakerFusion::suggestions(events, turns, sessionConfig);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].clusterKey, "S1");
    EXPECT_EQ(suggestions[0].name, "Alice Smith");
    EXPECT_EQ(suggestions[0].source, SpeakerSuggestionSource::ui);
    EXPECT_EQ(suggestions[0].confidence, 1.0);
    EXPECT_EQ(suggestions[1].name, "Bob Jones");
}

TEST(ActiveSpeakerFusion, RefusesThinImpureOrAmbiguousEvidence) {
    const std::vector<SpeakerTurn> turns{{"S1", 0, 100}};
    // Two events only; or three within 19 s.
    EXPECT_TRUE(ActiveSpeakerFusion::suggestions(every(0, 30, 30, "Alice Smith"), turns, sessionConfig).empty());
    EXPECT_TRUE(ActiveSpeakerFusion::suggestions(every(0, 19, 9.5, "Alice Smith"), turns, sessionConfig).empty());
    // Purity 4/6 < 0.7.
    auto mixed = every(0, 30, 10, "Alice Smith");
    mixed.push_back({50, "Bob Jones"});
    mixed.push_back({60, "Bob Jones"});
    EXPECT_TRUE(ActiveSpeakerFusion::suggestions(mixed, turns, sessionConfig).empty());
    // Inside two speakers' overlapping turns an event counts for nobody.
    const std::vector<SpeakerTurn> overlapping{{"S1", 0, 100}, {"S2", 0, 100}};
    EXPECT_TRUE(ActiveSpeakerFusion::suggestions(every(0, 30, 10, "Alice Smith"), overlapping, sessionConfig).empty());
}

TEST(ActiveSpeakerFusion, CountsEventsJustOutsideATurnWithinTheTolerance) {
    const std::vector<SpeakerTurn> turns{{"S1", 10, 20}, {"S1", 30, 40}, {"S2", 60, 70}};
    const std::vector<ActiveSpeakerUIEvent> events{{9.5, "Alice Smith"}, {20.8, "Alice Smith"}, {40.9, "Alice Smith"},
                                                   {45, "Alice Smith"}};  // the last one is near no turn
    const auto suggestions = ActiveSpeakerFusion::suggestions(events, turns, sessionConfig);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].clusterKey, "S1");
}

TEST(ActiveSpeakerFusion, GivesANameWonByTwoClustersOnlyToTheBetterSupportedOne) {
    const std::vector<SpeakerTurn> turns{{"S1", 0, 50}, {"S2", 50, 100}};
    auto events = every(0, 40, 10, "Alice Smith");  // 5 in S1
    const auto second = every(55, 85, 10, "alice smith");  // 4 in S2, same name ignoring case
    events.insert(events.end(), second.begin(), second.end());
    const auto suggestions = ActiveSpeakerFusion::suggestions(events, turns, sessionConfig);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].clusterKey, "S1");
}

}  // namespace
}  // namespace tandrel
