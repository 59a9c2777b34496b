#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "MeetingPolicyKit/Speakers/MicEchoSuppressor.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptCleanupChunker.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptSeamDeduplicator.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptTextNormalizer.hpp"

namespace tandrel {
namespace {

TEST(TranscriptTextNormalizer, Normalized) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {" ...!? -- ", ""},
        {"Hello, World!", "hello world"},
        {"well-known  it's\tfine\n", "well known it s fine"},
        {"Caf\u00e9 No 5", "caf\u00e9 no 5"},
        {"Cafe\u0301", "cafe"},
        {"ÄBC 2024", "äbc 2024"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TranscriptTextNormalizer::normalized(text), expected) << "«" << text << "»";
    }
}

TEST(TranscriptSeamDeduplicator, TrimLeadingOverlap) {
    struct Case {
        const char* name;
        std::string previous;
        std::string next;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"greeting repeated in other case with punctuation", "so we met and said good morning",
         "Good Morning! everyone  is\nhere", "everyone is here"},
        {"a single repeated word stays", "we said hello", "hello there friends", "hello there friends"},
        {"longest overlap first", "a b c b c", "b c b c d", "d"},
        {"three words before two", "x one two three", "one two three four", "four"},
        {"everything repeated", "and then the plan", "the plan", ""},
        {"punctuation-only word never matches", "wait - right", "- right now", "- right now"},
        {"too few words", "hello", "hello there", "hello there"},
        {"nothing in common keeps the spacing", "one two", "three  four\nfive", "three  four\nfive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptSeamDeduplicator::trimLeadingOverlap(c.previous, c.next,
                                                                 TranscriptSeamDeduplicator::defaultMinOverlapTokens,
                                                                 TranscriptSeamDeduplicator::defaultMaxOverlapTokens),
                  c.expected);
    }
}

TEST(TranscriptSeamDeduplicator, LooksAtNoMoreThanTheMaximum) {
    std::string words;
    for (int index = 0; index < 13; ++index) {
        words += "w" + std::to_string(index) + " ";
    }
    EXPECT_EQ(TranscriptSeamDeduplicator::trimLeadingOverlap(words, words + "end", 2, 12), words + "end");
    EXPECT_EQ(TranscriptSeamDeduplicator::trimLeadingOverlap(words, words + "end", 2, 13), "end");
    // A minimum of 0 never trims an empty overlap.
    EXPECT_EQ(TranscriptSeamDeduplicator::trimLeadingOverlap("a b", "c d", 0, 12), "c d");
}

TEST(MicEchoSuppressor, EchoedMicIndices) {
    const std::vector<TranscriptTimedText> mic{
        {0, 2, "half covered"},
        {10, 10.04, "tiny inside a range"},
        {20, 22, "covered by overlapping ranges"},
        {30, 32, "untouched"},
    };
    const std::vector<EchoRange> ranges{{21, 21.5}, {1, 5}, {9, 11}, {20.5, 21.2}};
    EXPECT_EQ(MicEchoSuppressor::echoedMicIndices(mic, ranges, MicEchoSuppressor::defaultEchoOverlapFraction),
              (std::set<std::size_t>{0, 2}));
    // The 0.04 s segment counts as 0.1 s long: fraction 0.4.
    EXPECT_EQ(MicEchoSuppressor::echoedMicIndices(mic, ranges, 0.35), (std::set<std::size_t>{0, 1, 2}));
    // The overlapping ranges over the third segment cover 1 s of it, not 1.2 s.
    EXPECT_TRUE(MicEchoSuppressor::echoedMicIndices(mic, ranges, 0.55).empty());
    EXPECT_TRUE(MicEchoSuppressor::echoedMicIndices(mic, {}, 0.5).empty());
}

TEST(MicEchoSuppressor, MergedRanges) {
    const std::vector<EchoRange> merged = MicEchoSuppressor::mergedRanges({{5, 6}, {1, 2}, {2, 3}, {5.5, 9}, {1, 1.5}});
    EXPECT_EQ(merged, (std::vector<EchoRange>{{1, 3}, {5, 9}}));
}

TEST(MicEchoSuppressor, EchoRangesMustNotBeReversed) {
    EXPECT_THROW(EchoRange(2, 1), std::invalid_argument);
    EXPECT_THROW(EchoRange(NAN, 1), std::invalid_argument);
    EXPECT_NO_THROW(EchoRange(1, 1));
}

TEST(MicEchoSuppressor, CrossChannelDuplicates) {
    struct Case {
        const char* name;
        TranscriptTimedText mic;
        TranscriptTimedText system;
        bool flagged;
    };
    const std::vector<Case> cases{
        {"same words at the same time", {0, 2, "Hello, everyone!"}, {0, 2, "hello everyone"}, true},
        {"same words, 40 % overlap", {0, 5, "hello everyone"}, {3, 9, "hello everyone"}, false},
        {"short mic segment inside a long system one", {4, 4.5, "yes exactly"}, {0, 60, "yes exactly"}, true},
        {"similarity 0.75", {0, 2, "one two three four"}, {0, 2, "one two three five"}, false},
        {"empty mic text", {0, 2, "..."}, {0, 2, "..."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flagged = MicEchoSuppressor::crossChannelDuplicateMicIndices(
            {c.mic}, {{100, 101, "unrelated"}, c.system}, MicEchoSuppressor::defaultCrossChannelTimeOverlapFraction,
            MicEchoSuppressor::defaultCrossChannelTextSimilarity);
        EXPECT_EQ(flagged.contains(0), c.flagged);
    }
    EXPECT_TRUE(MicEchoSuppressor::crossChannelDuplicateMicIndices({{0, 1, "hi"}}, {}, 0.5, 0.8).empty());
}

TEST(TranscriptCleanupChunker, Chunks) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t limit;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"empty text", "", 10, {}},
        {"lines of 4, 5 and 3 with limit 10", "aaaa\nbbbbb\nccc", 10, {"aaaa\nbbbbb", "ccc"}},
        {"a long line is never cut", std::string(20, 'x'), 10, {std::string(20, 'x')}},
        {"limit 0 gives one chunk per line", "a\nb\n\nc", 0, {"a", "b", "", "c"}},
        {"final line feed joins the last chunk", "ab\ncd\n", 10, {"ab\ncd\n"}},
        {"final line feed as its own chunk", "abcd\nefghi\n", 10, {"abcd\nefghi", ""}},
        {"characters, not bytes", "\u00e9\u00e9\u00e9\u00e9\n\u00e9\u00e9\u00e9\u00e9\u00e9", 10,
         {"\u00e9\u00e9\u00e9\u00e9\n\u00e9\u00e9\u00e9\u00e9\u00e9"}},
        {"carriage returns stay in their lines", "ab\r\ncd\r\nef", 5, {"ab\r", "cd\r", "ef"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> chunks = TranscriptCleanupChunker::chunks(c.text, c.limit);
        EXPECT_EQ(chunks, c.expected);
        std::string joined;
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            joined += (index > 0 ? "\n" : "") + chunks[index];
        }
        EXPECT_EQ(joined, c.text);
    }
}

}  // namespace
}  // namespace tandrel
