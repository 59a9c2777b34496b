#include <gtest/gtest.h>

#include "SpeakerDiarizationKit/LiveSpeakerDiarizer.hpp"

namespace tandrel {
namespace {

TEST(LiveSpeakerLabeler, NamesTheSpeakerWhoHoldsMostOfTheSpan) {
    const LiveSpeakerLabeler labeler{{{0, 4, 1}, {4, 10, 2}, {10, 12, 1}, {20, 30, 3}}};
    struct Case {
        double start, end;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, "Speaker 1"},
        {3, 9, "Speaker 2"},   // 1 s of speaker 1 against 5 of speaker 2
        {8, 12, "Speaker 1"},  // 2 s each: the lower number
        {12, 20, "Others"},    // nobody's turn
        {25, 40, "Speaker 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labeler.label(c.start, c.end).displayText("Others"), c.expected) << c.start << "-" << c.end;
    }
    EXPECT_EQ(LiveSpeakerLabeler{}.label(0, 100).displayText("Others"), "Others");
}

}  // namespace
}  // namespace tandrel
