#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/MicSpeakerSplitter.hpp"

namespace tandrel {
namespace {

// Three orthogonal voices: the owner, a guest in the room and the far end on the loudspeakers.
const std::vector<float> ownerVoice{1, 0, 0};
const std::vector<float> guestVoice{0, 1, 0};
const std::vector<float> farEnd{0, 0, 1};

std::vector<MicEmbeddingWindow> windows(std::initializer_list<std::tuple<double, double, std::vector<float>>> spans) {
    std::vector<MicEmbeddingWindow> result;
    for (const auto& [start, end, embedding] : spans) result.push_back({start, end, embedding});
    return result;
}

TEST(MicSpeakerSplitter, ClassifiesWindowsAndLabelsSegmentsByTheVoiceThatCoversThem) {
    const std::vector<MicDiarSegment> segments{{"S1", 0, 5, {}}, {"S2", 5, 11, {}}, {"S1", 11, 14, {}}, {"S3", 20, 22, {}}};
    const auto result = MicSpeakerSplitter::split(
        segments, windows({{0, 5, ownerVoice}, {5, 8, guestVoice}, {8, 11, guestVoice}, {11, 14, ownerVoice}, {20, 22, farEnd}}), ownerVoice, {farEnd}, {});
    ASSERT_TRUE(result.didSplit);
    EXPECT_EQ(result.decision.outcome, MicSplitOutcome::split);
    EXPECT_EQ(result.decision.ownerWindowCount, 2);
    EXPECT_EQ(result.decision.guestWindowCount, 2);
    EXPECT_EQ(result.decision.echoWindowCount, 1);
    EXPECT_EQ(result.decision.guestClusterCount, 1);
    EXPECT_DOUBLE_EQ(result.decision.guestSpeechSeconds, 6);
    // The segment the loudspeakers filled is echo and left out.
    EXPECT_EQ(result.segments, (std::vector<MicDiarSegment>{{"owner", 0, 5, {}}, {"guest1", 5, 11, {}}, {"owner", 11, 14, {}}}));
    EXPECT_EQ(result.echoRanges, (std::vector<EchoRange>{EchoRange(20, 22)}));
    EXPECT_TRUE(result.speakerDatabase.contains("owner"));
    EXPECT_TRUE(result.speakerDatabase.contains("guest1"));
}

TEST(MicSpeakerSplitter, RefusedSplitsStillReportTheirEcho) {
    struct Case {
        const char* name;
        std::vector<MicEmbeddingWindow> windows;
        std::vector<float> anchor;
        MicSplitOutcome outcome;
        std::size_t echoRanges;
    };
    const std::vector<Case> cases{
        {"no anchor", windows({{0, 9, guestVoice}}), {}, MicSplitOutcome::noAnchor, 0},
        {"no windows", {}, ownerVoice, MicSplitOutcome::noAnchor, 0},
        {"owner and echo only", windows({{0, 9, ownerVoice}, {9, 12, farEnd}}), ownerVoice, MicSplitOutcome::singleVoice, 1},
        // 3 s of guest speech, below the 4 s a guest needs.
        {"short guest", windows({{0, 9, ownerVoice}, {9, 12, guestVoice}, {12, 14, farEnd}}), ownerVoice, MicSplitOutcome::belowGuestFloor, 1},
    };
    for (const auto& test : cases) {
        const auto result = MicSpeakerSplitter::split({{"S1", 0, 14, {}}}, test.windows, test.anchor, {farEnd}, {});
        EXPECT_FALSE(result.didSplit) << test.name;
        EXPECT_EQ(result.decision.outcome, test.outcome) << test.name;
        EXPECT_TRUE(result.segments.empty()) << test.name;
        EXPECT_TRUE(result.speakerDatabase.empty()) << test.name;
        EXPECT_EQ(result.echoRanges.size(), test.echoRanges) << test.name;
    }
}

TEST(MicSpeakerSplitter, OverlappingGuestWindowsCountTheirSpeechOnce) {
    // Windows of 3 s every 0.5 s over 3.5 s of guest speech: below the floor, though they add up to 6 s.
    const auto result = MicSpeakerSplitter::split({}, windows({{0, 3, guestVoice}, {0.5, 3.5, guestVoice}, {4, 20, ownerVoice}}), ownerVoice, {}, {});
    EXPECT_EQ(result.decision.outcome, MicSplitOutcome::belowGuestFloor);
    EXPECT_DOUBLE_EQ(result.decision.guestSpeechSeconds, 0);
}

TEST(MicSplitEvidenceGuard, SplitsOnlyOnTwoDistinctVoicesWithEnoughSpeech) {
    struct Case {
        const char* name;
        std::vector<SpeakerClusterSample> clusters;
        bool split;
        MicSplitOutcome outcome;
        int qualifying;
    };
    const std::vector<Case> cases{
        {"nothing survived", {}, false, MicSplitOutcome::singleVoice, 0},
        {"one voice", {{"a", ownerVoice, 30}, {"b", {}, 30}}, false, MicSplitOutcome::singleVoice, 1},
        {"second voice too short", {{"a", ownerVoice, 30}, {"b", guestVoice, 3.9}}, false, MicSplitOutcome::belowGuestFloor, 1},
        {"too alike", {{"a", ownerVoice, 30}, {"b", {0.99f, 0.141f, 0}, 30}}, false, MicSplitOutcome::insufficientSeparation, 2},
        {"two voices", {{"a", ownerVoice, 30}, {"b", guestVoice, 4}}, true, MicSplitOutcome::split, 2},
    };
    for (const auto& test : cases) {
        const auto decision = MicSplitEvidenceGuard::evaluate(test.clusters, {});
        EXPECT_EQ(decision.shouldSplit, test.split) << test.name;
        EXPECT_EQ(decision.outcome, test.outcome) << test.name;
        EXPECT_EQ(decision.qualifyingClusterCount, test.qualifying) << test.name;
    }
}

TEST(MicSplitOutcome, LogTokens) {
    EXPECT_EQ(micSplitOutcomeToken(MicSplitOutcome::split).view(), "split");
    EXPECT_EQ(micSplitOutcomeToken(MicSplitOutcome::noAnchor).view(), "no_anchor");
    EXPECT_EQ(micSplitOutcomeToken(MicSplitOutcome::singleVoice).view(), "single_voice");
    EXPECT_EQ(micSplitOutcomeToken(MicSplitOutcome::belowGuestFloor).view(), "below_guest_floor");
    EXPECT_EQ(micSplitOutcomeToken(MicSplitOutcome::insufficientSeparation).view(), "insufficient_separation");
}

}  // namespace
}  // namespace tandrel
