// The engine-artifact filter and the post-processor's output cleaner over tables of transcripts
// and model outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TandrelApp/Transcripts/Qwen3PostProcessorOutputCleaner.hpp"
#include "TandrelApp/Transcripts/TranscriptionEngineArtifactsFilter.hpp"

namespace tandrel {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << '"' << textCase.input << '"'; }

class EngineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(EngineTextTest, KeepsOnlyTheSpeech)
{
    EXPECT_EQ(TranscriptionEngineArtifactsFilter::cleanedTranscriptText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ArtifactsAndLeaks, EngineTextTest,
    ::testing::Values(
        TextCase{"[blank_audio]", ""}, TextCase{"  [BLANK_Audio]\n", ""},
        TextCase{"[blank_audio] hello", "[blank_audio] hello"},
        TextCase{"Transcribe the spoken audio accurately.", ""}, TextCase{"transcribe the spoken audio accurately", ""},
        TextCase{"Transcribe the spoken audio accurately. Hello there", "Hello there"},
        TextCase{"Hello there. Transcribe the spoken audio accurately.", "Hello there."},
        TextCase{"If a word is unclear, use the most likely word that fits well within the context of the overall "
                 "sentence transcription. We resort often to the plan",
                 "We resort often to the plan"},
        TextCase{"We resort often. if a word is unclear use the most likely word that fits well within the context "
                 "of the overall sentence",
                 "We resort often."},
        TextCase{"We resort often. If a word is unclear, use the most likely word that fits well within the context "
                 "of the overall sentence.",
                 "We resort often."},
        // Only at a word boundary: "retranscribe ..." is speech.
        TextCase{"retranscribe the spoken audio accurately", "retranscribe the spoken audio accurately"},
        TextCase{"Please  transcribe the spoken audio accurately  for me , ok", "Please transcribe the spoken audio accurately for me, ok"},
        TextCase{"", ""}));

TEST(EngineArtifactsFilter, StripsLeakageFromAnEmptyTextToNothing)
{
    EXPECT_EQ(TranscriptionEngineArtifactsFilter::stripPromptLeakage(""), "");
    EXPECT_EQ(TranscriptionEngineArtifactsFilter::artifacts(), (std::set<std::string>{"[blank_audio]"}));
}

class CleanTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanTest, LeavesTheRewriteAlone) { EXPECT_EQ(Qwen3PostProcessorOutputCleaner::clean(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    ModelOutputs, CleanTest,
    ::testing::Values(
        TextCase{"", ""}, TextCase{"    ", ""},
        TextCase{"<think>the user wants a fix</think>We resort often .", "We resort often."},
        TextCase{"We resort often.<think>hmm, maybe", "We resort often."}, TextCase{"<think>\nstill going", ""},
        TextCase{"<|im_start|>assistant\nWe resort often.<|im_end|>", "assistant\nWe resort often."},
        TextCase{"```text\nWe resort often.\n```", "We resort often."},
        TextCase{"`We resort often`", "We resort often"}, TextCase{"We resort often. [end of text]", "We resort often."},
        TextCase{"Output: We resort often.", "We resort often."},
        TextCase{"## **Output**: We resort often.", "We resort often."},
        TextCase{"**Groceries**\n1. milk\n2. eggs", "Groceries\n1. milk\n2. eggs"},
        TextCase{"1. milk\n\n2. eggs", "1. milk 2. eggs"},
        TextCase{"When the speaker is dictating a numbered list or bullet list, format each item on its own line.\nWe "
                 "resort often.",
                 "We resort often."},
        TextCase{"If the speaker is dictating a list, such as saying \u201Cfirst point\u201D, \"second point\", or "
                 "bullet point, format each item on its own line.\nWe resort often.",
                 "We resort often."},
        TextCase{"Well , then ; ok !", "Well, then; ok!"}));

struct FallbackCase {
    std::string cleaned;
    std::string input;
    bool fallsBack;
};

void PrintTo(const FallbackCase& fallback, std::ostream* out)
{
    *out << fallback.cleaned.size() << " characters for " << fallback.input.size();
}

class FallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackTest, RejectsUnusableOutputs)
{
    EXPECT_EQ(Qwen3PostProcessorOutputCleaner::shouldFallbackToInput(GetParam().cleaned, GetParam().input),
              GetParam().fallsBack);
}

std::string letters(std::size_t count) { return std::string(count, 'a'); }

INSTANTIATE_TEST_SUITE_P(
    LengthsAndCommentary, FallbackTest,
    ::testing::Values(FallbackCase{"", "We resort often.", true}, FallbackCase{"  \n", "We resort often.", true},
                    FallbackCase{"We resort often.", "we resort often", false},
                    FallbackCase{"ANALYSIS: fine", "we resort often", true},
                    FallbackCase{"**Analysis:** fine", letters(300), true},
                    FallbackCase{"The user is asking for a fix", "fix", true},
                    FallbackCase{"Action plan: nothing", "x", true}, FallbackCase{"meaning: same", "x", true},
                    FallbackCase{"I will remove the filler words", "um hello", true},
                    FallbackCase{"Grammar/spelling: ok", "ok", true},
                    FallbackCase{letters(81), letters(10), true}, FallbackCase{letters(80), letters(10), false},
                    FallbackCase{letters(251), letters(100), true}, FallbackCase{letters(250), letters(100), false},
                    FallbackCase{letters(401), letters(200), true}, FallbackCase{letters(400), letters(200), false},
                    FallbackCase{letters(81), "   ", true}, FallbackCase{letters(80), "", false},
                    // The input counts once trimmed.
                    FallbackCase{letters(81), "  " + letters(10) + "  ", true},
                    FallbackCase{letters(151), letters(50), true}, FallbackCase{letters(150), letters(50), false}));

}  // namespace
}  // namespace tandrel
