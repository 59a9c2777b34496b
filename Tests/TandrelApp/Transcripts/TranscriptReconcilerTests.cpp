// The two channels of a finished meeting before formatting: readable microphone sentences,
// short repeated system segments dropped, word-less microphone segments dropped where the other
// channel speaks.
#include <gtest/gtest.h>

#include "TandrelApp/Transcripts/TranscriptReconciler.hpp"

namespace tandrel {
namespace {

using TranscriptReconciler::reconcile;
using Segments = std::vector<SpeechSegment>;

TEST(TranscriptReconciler, MergesMicrophoneSegmentsUpToAGapOf35Hundredths)
{
    EXPECT_EQ(reconcile({{0, 0.5, "We resort"}, {0.85, 2, "often"}}, {}, std::nullopt).micSegments,
              (Segments{{0, 2, "We resort often"}}));
    EXPECT_EQ(reconcile({{0, 0.5, "We resort"}, {0.86, 2, "often"}}, {}, std::nullopt).micSegments,
              (Segments{{0, 0.5, "We resort"}, {0.86, 2, "often"}}));
    // An overlap folds too, keeping the later end; punctuation joins without a space.
    EXPECT_EQ(reconcile({{0, 3, "Well"}, {1, 2, ", fine"}}, {}, std::nullopt).micSegments, (Segments{{0, 3, "Well, fine"}}));
}

TEST(TranscriptReconciler, DropsWordlessMicrophoneSegmentsOnlyBesideSystemSpeech)
{
    const Segments mic{{0, 0.5, "..."}, {10, 11, "Right."}};
    EXPECT_EQ(reconcile(mic, {}, std::nullopt).micSegments, mic);
    // The system segment shares a window with the punctuation only.
    const ReconciledTranscriptInputs reconciled = reconcile(mic, {{0.2, 2, "Can you hear me now?"}}, std::nullopt);
    EXPECT_EQ(reconciled.micSegments, (Segments{{10, 11, "Right."}}));
    EXPECT_EQ(reconciled.systemSegments, (Segments{{0.2, 2, "Can you hear me now?"}}));
}

TEST(TranscriptReconciler, DropsOnlyShortSystemSegmentsRepeatingAnOverlappingOne)
{
    struct Case {
        const char* name;
        Segments system;
        Segments kept;
    };
    const std::vector<Case> cases{
        {"a short repeat inside a longer segment", {{0, 4, "okay let's start"}, {1, 2, "Okay"}}, {{0, 4, "okay let's start"}}},
        {"two identical short segments", {{0, 1, "okay"}, {0, 1, "okay"}}, {}},
        {"twelve visible characters are never dropped",
         {{0, 4, "okay let's start now"}, {1, 2, "okay let's sta"}},
         {{0, 4, "okay let's start now"}, {1, 2, "okay let's sta"}}},
        {"less than half overlapped", {{0, 1.4, "okay let's start"}, {1, 2, "okay"}}, {{0, 1.4, "okay let's start"}, {1, 2, "okay"}}},
        {"the same words in another order", {{0, 4, "we can start"}, {1, 2, "can we start"}}, {{0, 4, "we can start"}}},
        {"different words", {{0, 4, "okay let's start"}, {1, 2, "bye now"}}, {{0, 4, "okay let's start"}, {1, 2, "bye now"}}},
        {"no words at all", {{0, 4, "okay let's start"}, {5, 6, "?!"}}, {{0, 4, "okay let's start"}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(reconcile({}, testCase.system, std::nullopt).systemSegments, testCase.kept);
    }
}

TEST(TranscriptReconciler, GroupsSegmentsWithinHalfASecondIntoOneWindow)
{
    // The word-less microphone segment is dropped only when the system speech shares its window.
    const Segments mic{{0, 1, "—"}};
    EXPECT_TRUE(reconcile(mic, {{1.5, 3, "Hello there"}}, std::nullopt).micSegments.empty());
    EXPECT_EQ(reconcile(mic, {{1.51, 3, "Hello there"}}, std::nullopt).micSegments, mic);
    // A third segment bridges a gap of a whole second.
    EXPECT_EQ(reconcile({{0, 1, "—"}, {1.4, 1.6, "uh"}}, {{2, 3, "Hello there"}}, std::nullopt).micSegments,
              (Segments{{1.4, 1.6, "uh"}}));
}

TEST(TranscriptReconciler, ReturnsBothListsInSegmentOrderAndPassesTheDiarizationThrough)
{
    const std::vector<TimedSpeakerSegment> diarization{{"a", 0, 30}};
    const ReconciledTranscriptInputs reconciled = reconcile({{20, 21, "later"}, {0, 1, "first"}},
                                                            {{15, 18, "b side"}, {15, 17, "a side"}, {2, 5, "early words"}},
                                                            diarization);
    EXPECT_EQ(reconciled.micSegments, (Segments{{0, 1, "first"}, {20, 21, "later"}}));
    EXPECT_EQ(reconciled.systemSegments, (Segments{{2, 5, "early words"}, {15, 17, "a side"}, {15, 18, "b side"}}));
    EXPECT_EQ(reconciled.diarizationSegments, diarization);
}

}  // namespace
}  // namespace tandrel
