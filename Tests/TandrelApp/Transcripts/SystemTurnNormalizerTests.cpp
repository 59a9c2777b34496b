// Sentence segments of one system-audio transcription: anchored on the timed pieces that carry
// their characters, or spread over the chunk by length when the timing is unusable.
#include <gtest/gtest.h>

#include "TandrelApp/Transcripts/SystemTurnNormalizer.hpp"

namespace tandrel {
namespace {

using SystemTurnNormalizer::normalize;

void expectOrderedAndMinimal(const std::vector<SpeechSegment>& segments, double chunkEnd)
{
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const SpeechSegment& segment = segments[index];
        EXPECT_GE(segment.end, segment.start);
        if (segment.end < chunkEnd) {
            EXPECT_GE(segment.end - segment.start, 0.05 - 1e-9) << index;
        }
        if (index > 0) {
            EXPECT_GE(segment.start, segments[index - 1].end - 1e-9) << index;
        }
    }
}

TEST(SystemTurnNormalizer, YieldsNothingForBlankText)
{
    EXPECT_TRUE(normalize({"   \n ", {{0.0, 1.0, "hi"}}}, 10, 12).empty());
    EXPECT_TRUE(normalize({"", {}}, 10, 12).empty());
}

TEST(SystemTurnNormalizer, AnchorsSentencesOnTheirTimedWords)
{
    const SpeechTranscriptionResult result{
        " Hello there. How are you? ",
        {{0.2, 0.5, "Hello"}, {0.5, 0.9, " there."}, {1.5, 1.7, "How"}, {1.7, 1.9, "are"}, {1.9, 2.4, "you?"}}};
    const std::vector<SpeechSegment> segments = normalize(result, 100, 103);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (SpeechSegment{100.2, 100.9, "Hello there."}));
    EXPECT_DOUBLE_EQ(segments[1].start, 101.5);
    EXPECT_DOUBLE_EQ(segments[1].end, 102.4);
    EXPECT_EQ(segments[1].text, "How are you?");
}

TEST(SystemTurnNormalizer, SpreadsByLengthWhenTheTimingIsUnusable)
{
    struct Case {
        const char* name;
        std::vector<SpeechSegment> pieces;
    };
    const std::vector<Case> cases{
        {"no pieces", {}},
        {"all zero", {{0, 0, "Short"}, {0, 0, "one."}, {0, 0, "A longer sentence here."}}},
        // Below 60 % of the text's visible characters.
        {"thin coverage", {{0.1, 0.4, "Short"}, {0.5, 0.9, "one"}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::vector<SpeechSegment> segments =
            normalize({"Short one. A longer sentence here.", testCase.pieces}, 10, 13);
        ASSERT_EQ(segments.size(), 2u);
        // 9 and 20 visible characters over 3 seconds.
        EXPECT_DOUBLE_EQ(segments[0].start, 10);
        EXPECT_NEAR(segments[0].end, 10 + 3.0 * 9 / 29, 1e-9);
        EXPECT_EQ(segments[0].text, "Short one.");
        EXPECT_NEAR(segments[1].start, segments[0].end, 1e-12);
        EXPECT_DOUBLE_EQ(segments[1].end, 13);
        EXPECT_EQ(segments[1].text, "A longer sentence here.");
    }
}

TEST(SystemTurnNormalizer, GivesOneUntimedSentenceTheWholeChunk)
{
    EXPECT_EQ(normalize({"  just this  ", {}}, 4, 6), (std::vector<SpeechSegment>{{4, 6, "just this"}}));
}

TEST(SystemTurnNormalizer, WidensAChunkShorterThanATenthOfASecond)
{
    const std::vector<SpeechSegment> segments = normalize({"Tiny.", {}}, 5, 5.02);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].end, 5.1);
}

TEST(SystemTurnNormalizer, GivesSentencesOnOneTokenConsecutiveTimes)
{
    // One timed piece carries both sentences.
    const SpeechTranscriptionResult result{"Yes. No.", {{1.0, 1.02, "Yes.No."}}};
    const std::vector<SpeechSegment> segments = normalize(result, 0, 5);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].start, 1.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 1.05);
    EXPECT_DOUBLE_EQ(segments[1].start, 1.05);
    EXPECT_DOUBLE_EQ(segments[1].end, 1.1);
    expectOrderedAndMinimal(segments, 5);
}

TEST(SystemTurnNormalizer, KeepsManySentencesOrderedInsideTheChunk)
{
    const SpeechTranscriptionResult result{
        "One. Two. Three. Four. Five.",
        {{0.0, 0.01, "One."}, {0.0, 0.01, "Two."}, {2.9, 3.5, "Three."}, {0.5, 0.6, "Four."}, {2.95, 4.0, "Five."}}};
    const std::vector<SpeechSegment> segments = normalize(result, 20, 23);
    ASSERT_EQ(segments.size(), 5u);
    expectOrderedAndMinimal(segments, 23);
    for (const SpeechSegment& segment : segments) {
        EXPECT_GE(segment.start, 20);
        EXPECT_LE(segment.end, 23);
    }
}

}  // namespace
}  // namespace tandrel
