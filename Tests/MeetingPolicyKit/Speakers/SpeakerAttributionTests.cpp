#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/SpeakerAttribution.hpp"
#include "MeetingPolicyKit/Speakers/WordSpeakerRealigner.hpp"

namespace tandrel {
namespace {

using SpeakerAttribution::Assignment;

const SpeakerAttributionConfig formatterConfig{0.2, 2.0};

Assignment confident(const char* speaker) { return Assignment{speaker, true}; }
Assignment tentative(const char* speaker) { return Assignment{speaker, false}; }
const Assignment unattributed{std::nullopt, false};

TEST(SpeakerAttribution, WithoutTurnsNothingIsAttributed) {
    EXPECT_EQ(SpeakerAttribution::assign({{0, 1}, {1, 2}}, {}, formatterConfig),
              (std::vector<Assignment>{unattributed, unattributed}));
    EXPECT_EQ(WordSpeakerRealigner::realign({{0, 1}}, {}, 2.0, 0.25), std::vector<Assignment>{unattributed});
}

TEST(SpeakerAttribution, OverlapLeadDecidesConfidence) {
    // The first segment sets the previous speaker; the second overlaps A for 4 s and B for 3 or 3.5 s.
    struct Case {
        const char* name;
        const char* previousSpeaker;
        double bOverlap;
        Assignment expected;
    };
    const std::vector<Case> cases{
        {"clear lead", "B", 3.0, confident("A")},
        {"close call stays with the previous speaker", "B", 3.5, tentative("B")},
        {"close call without an overlapping previous speaker", "C", 3.5, tentative("A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SpeakerTurn> turns{{c.previousSpeaker, 0, 1}, {"A", 10, 14}, {"B", 14, 14 + c.bOverlap}};
        const auto assignments = SpeakerAttribution::assign({{0, 1}, {10, 14 + c.bOverlap}}, turns, formatterConfig);
        EXPECT_EQ(assignments[1], c.expected);
    }
}

TEST(SpeakerAttribution, SingleSpeakerAndTies) {
    EXPECT_EQ(SpeakerAttribution::assign({{0, 1}}, {{"A", 0.5, 3}}, SpeakerAttributionConfig{1.0, 2.0}),
              std::vector<Assignment>{confident("A")});
    // Equal overlaps of S1 and S2: S1 by key, unless the previous speaker is S2.
    const std::vector<SpeakerTurn> turns{{"S2", 0, 1}, {"S1", 10, 12}, {"S2", 12, 14}};
    EXPECT_EQ(SpeakerAttribution::assign({{10, 14}}, turns, formatterConfig), std::vector<Assignment>{tentative("S1")});
    EXPECT_EQ(SpeakerAttribution::assign({{0, 1}, {10, 14}}, turns, formatterConfig)[1], tentative("S2"));
}

TEST(SpeakerAttribution, TouchingTurnAndZeroLengthSegment) {
    // A segment that ends at its start lasts 0.1 s; the turn [0, 5] only touches [5, 5.1].
    EXPECT_EQ(SpeakerAttribution::assign({{5, 5}}, {{"A", 0, 5}, {"B", 5.05, 9}}, formatterConfig),
              std::vector<Assignment>{confident("B")});
    EXPECT_EQ(SpeakerAttribution::assign({{5, 4}}, {{"A", 0, 5}}, formatterConfig),
              std::vector<Assignment>{tentative("A")});
}

TEST(SpeakerAttribution, NearestTurnFallback) {
    // Segments of 0.1 s whose midpoint is 0.05 s after their start; the turn A ends at 10.
    struct Case {
        double midpointAfterEnd;
        Assignment expected;
    };
    for (const Case& c : {Case{1.5, tentative("A")}, Case{2.5, unattributed}}) {
        SCOPED_TRACE(c.midpointAfterEnd);
        const double start = 10 + c.midpointAfterEnd - 0.05;
        EXPECT_EQ(SpeakerAttribution::assign({{start, start}}, {{"A", 5, 10}}, formatterConfig),
                  std::vector<Assignment>{c.expected});
    }
}

TEST(SpeakerAttribution, FallbackPrefersAPreviousSpeakerWithinReach) {
    const std::vector<SpeakerTurn> turns{{"A", 0, 10}, {"B", 11.5, 20}};
    // After A, a gap segment nearer to B (0.5 s) than to A (1.0 s) keeps A, which is within 2 s.
    const auto assignments = SpeakerAttribution::assign({{5, 6}, {10.95, 10.95}}, turns, formatterConfig);
    EXPECT_EQ(assignments[1], tentative("A"));
    // Without a previous speaker the nearest turn wins.
    EXPECT_EQ(SpeakerAttribution::assign({{10.95, 10.95}}, turns, formatterConfig)[0], tentative("B"));
}

TEST(SpeakerAttribution, NonConfidentResultBecomesThePreviousSpeakerOnlyInAssign) {
    const std::vector<SpeakerTurn> turns{{"A", 0, 10}, {"B", 13, 20}};
    // The second span's midpoint (12.5) is 0.5 s from B and beyond reach of A; the third one's
    // (11.4) is 1.4 s from A and 1.6 s from B.
    const std::vector<AttributableSegment> spans{{1, 2}, {12.45, 12.45}, {11.35, 11.35}};
    // assign: the tentative B becomes the previous speaker and keeps the third span.
    EXPECT_EQ(SpeakerAttribution::assign(spans, turns, formatterConfig),
              (std::vector<Assignment>{confident("A"), tentative("B"), tentative("B")}));
    // realign: the last confident speaker stays A, which is also the nearest for the third word.
    EXPECT_EQ(WordSpeakerRealigner::realign(spans, turns, 2.0, 0.25),
              (std::vector<Assignment>{confident("A"), tentative("B"), tentative("A")}));
}

TEST(WordSpeakerRealigner, MidpointOnASharedBoundaryBelongsToTheEarlierTurn) {
    EXPECT_EQ(WordSpeakerRealigner::realign({{4.95, 5.05}}, {{"B", 5, 8}, {"A", 0, 5}}, 2.0, 0.25),
              std::vector<Assignment>{confident("A")});
}

TEST(WordSpeakerRealigner, ContinuityTolerance) {
    // The last confident speaker is A; the next word's midpoint is 0.3 s from B and `aDistance` from A.
    struct Case {
        double aDistance;
        Assignment expected;
    };
    for (const Case& c : {Case{0.5, tentative("A")}, Case{0.6, tentative("B")}}) {
        SCOPED_TRACE(c.aDistance);
        const double midpoint = 20;
        const std::vector<SpeakerTurn> turns{{"A", 0, midpoint - c.aDistance}, {"B", midpoint + 0.3, 30}};
        const auto assignments = WordSpeakerRealigner::realign({{1, 2}, {midpoint - 0.05, midpoint - 0.05}}, turns, 2.0, 0.25);
        EXPECT_EQ(assignments[0], confident("A"));
        EXPECT_EQ(assignments[1], c.expected);
    }
}

TEST(WordSpeakerRealigner, TurnsAreExclusive) {
    EXPECT_TRUE(WordSpeakerRealigner::turnsAreExclusive({}));
    EXPECT_TRUE(WordSpeakerRealigner::turnsAreExclusive({{"A", 0, 5}}));
    EXPECT_TRUE(WordSpeakerRealigner::turnsAreExclusive({{"B", 4.9999999995, 8}, {"A", 0, 5}}));
    EXPECT_FALSE(WordSpeakerRealigner::turnsAreExclusive({{"A", 0, 5}, {"B", 4.99, 8}}));
}

TEST(SpeakerAttribution, StatsAndChangedCount) {
    const std::vector<Assignment> before{confident("A"), tentative("B"), unattributed, confident("A")};
    EXPECT_EQ(SpeakerAttribution::stats(before), (SpeakerAttribution::Stats{4, 2, 1, 1}));
    const std::vector<Assignment> after{tentative("A"), confident("C"), tentative("C"), confident("A")};
    EXPECT_EQ(WordSpeakerRealigner::changedCount(before, after), 2);
    EXPECT_EQ(WordSpeakerRealigner::changedCount(before, {tentative("Z")}), 0);
}

}  // namespace
}  // namespace tandrel
