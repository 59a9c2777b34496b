#include <gtest/gtest.h>

#include <stdexcept>

#include "MeetingPolicyKit/Speakers/MicSplitMetric.hpp"

namespace tandrel {
namespace {

TEST(MicSplitMetric, EmptyListsScorePerfectly) {
    const MicAttributionScore score = MicSplitMetric::score({}, {});
    EXPECT_EQ(score, MicAttributionScore{});
    EXPECT_EQ(score.ownerAccuracy(), 1.0);
    EXPECT_EQ(score.guestAccuracy(), 1.0);
}

TEST(MicSplitMetric, SumsOwnerAndGuestSeconds) {
    const std::vector<MicDiarSegment> predicted{
        {"owner", 0, 4, {}},    // owner, right
        {"Owner", 4, 6, {}},    // owner, wrong: the id must be "owner" exactly
        {"guest-1", 6, 9, {}},  // guest, right
        {"owner", 9, 10, {}},   // guest, wrong
        {"owner", 12, 11, {}},  // reversed: no time
    };
    const MicAttributionScore score = MicSplitMetric::score(predicted, {true, true, false, false, true});
    EXPECT_EQ(score, (MicAttributionScore{4, 6, 3, 4}));
    EXPECT_DOUBLE_EQ(score.ownerAccuracy(), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(score.guestAccuracy(), 0.75);
}

TEST(MicSplitMetric, OwnerOnlyReferenceHasFullGuestAccuracy) {
    const MicAttributionScore score = MicSplitMetric::score({{"owner", 0, 2, {}}}, {true});
    EXPECT_EQ(score.ownerAccuracy(), 1.0);
    EXPECT_EQ(score.guestAccuracy(), 1.0);
}

TEST(MicSplitMetric, ListsOfDifferentLengthAreRejected) {
    EXPECT_THROW(MicSplitMetric::score({{"owner", 0, 2, {}}}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
