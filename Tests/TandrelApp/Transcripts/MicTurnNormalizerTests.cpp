// Turns of one microphone chunk: the backend's timing where usable, merged across small gaps, or
// the text's sentences spread over the chunk.
#include <gtest/gtest.h>

#include "TandrelApp/Transcripts/MicTurnNormalizer.hpp"

namespace tandrel {
namespace {


void expectSegments(const std::vector<SpeechSegment>& actual, const std::vector<SpeechSegment>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < actual.size(); ++index) {
        EXPECT_NEAR(actual[index].start, expected[index].start, 1e-9) << index;
        EXPECT_NEAR(actual[index].end, expected[index].end, 1e-9) << index;
        EXPECT_EQ(actual[index].text, expected[index].text) << index;
    }
}

TEST(MicTurnNormalizer, BlankTextGivesNothingWhateverTheSegmentsHold) {
    EXPECT_TRUE(MicTurnNormalizer::normalize({"  \n ", {{0, 1, "hello"}}}, 5, 8).empty());
}

TEST(MicTurnNormalizer, UntimedOrFragmentedResultsAreSplitBySentences) {
    struct Case {
        const char* name;
        SpeechTranscriptionResult result;
        double start;
        double end;
        std::vector<SpeechSegment> expected;
    };
    const std::vector<Case> cases{
        {"single sentence without timing spans the chunk", {" Just this one. ", {}}, 10, 12, {{10, 12, "Just this one."}}},
        {"an empty chunk is 0.1 s long", {"Hi.", {}}, 7, 7, {{7, 7.1, "Hi."}}},
        {"all-zero times are untimed",
         {"Abcdefghi. Abcdefghijabcdefghi. Abcdefghi.", {{0, 0, "Abcdefghi."}, {0, 0, "rest"}}},
         0,
         4,
         {{0, 1, "Abcdefghi."}, {1, 3, "Abcdefghijabcdefghi."}, {3, 4, "Abcdefghi."}}},
        {"five word-sized pieces are fragmented",
         {"Go on now. So we end.", {{0, 0.4, "Go"}, {0.5, 0.8, "on"}, {0.9, 1.2, "now."}, {1.3, 1.6, "So"}, {2.4, 3.0, "end."}}},
         20,
         24,
         {{20, 22, "Go on now."}, {22, 24, "So we end."}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        expectSegments(MicTurnNormalizer::normalize(item.result, item.start, item.end), item.expected);
    }
}

TEST(MicTurnNormalizer, TimedNeighboursMergeAcrossSmallGapsAndShortPiecesAcrossLargerOnes) {
    struct Case {
        const char* name;
        std::vector<SpeechSegment> pieces;
        std::vector<SpeechSegment> expected;
    };
    const std::vector<Case> cases{
        {"0.3 s apart merge",
         {{0, 1, "the first long part"}, {1.3, 2, "the second long part"}},
         {{100, 102, "the first long part the second long part"}}},
        {"1.0 s apart with a short side merge",
         {{0, 1, "the first long part"}, {2, 2.5, "yes"}},
         {{100, 102.5, "the first long part yes"}}},
        {"1.0 s apart, both long, stay apart",
         {{0, 1, "the first long part"}, {2, 3, "the second long part"}},
         {{100, 101, "the first long part"}, {102, 103, "the second long part"}}},
        {"2.0 s apart stay apart even when short",
         {{0, 1, "the first long part"}, {3, 3.5, "ok"}},
         {{100, 101, "the first long part"}, {103, 103.5, "ok"}}},
        {"a comma joins without a space, unsorted input is sorted",
         {{1.1, 2, ", and then the rest"}, {0, 1, "the first long part"}},
         {{100, 102, "the first long part, and then the rest"}}},
        {"a piece past the chunk end is cut there",
         {{0, 1, "the first long part"}, {3, 9, "the second long part"}},
         {{100, 101, "the first long part"}, {103, 104, "the second long part"}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::string text;
        for (const SpeechSegment& piece : item.pieces) {
            text += piece.text + " ";
        }
        expectSegments(MicTurnNormalizer::normalize({text, item.pieces}, 100, 104), item.expected);
    }
}

}  // namespace
}  // namespace tandrel
