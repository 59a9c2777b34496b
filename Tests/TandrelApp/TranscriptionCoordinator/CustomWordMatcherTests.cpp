// The custom-word matcher over single and multi-word entries, punctuation and letter case.
#include <gtest/gtest.h>

#include "TandrelApp/TranscriptionCoordinator/CustomWordMatcher.hpp"

namespace tandrel {
namespace {

CustomWord word(std::string spelling, std::optional<std::string> replacement = std::nullopt, double threshold = 0.85)
{
    return CustomWord{"", std::move(spelling), std::move(replacement), threshold};
}

TEST(CustomWordMatcherTest, ReplacesRunsOfWordsCloseEnoughToAnEntry)
{
    struct Case {
        std::vector<CustomWord> words;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {{word("Velloro")}, "I opened vellora, then VELLORO.", "I opened Velloro, then Velloro."},
        {{word("Anna Kowalski")}, "ask anna kowalsky (the lead) first", "ask Anna Kowalski (the lead) first"},
        {{word("Zoë", std::nullopt, 0.6)}, "call zoe today", "call Zoë today"},
        {{word("PostgreSQL", "Postgres")}, "run postgresql now", "run Postgres now"},
        // The first entry that matches wins; a shorter entry cannot split a longer match.
        {{word("New York", "NYC"), word("York")}, "in new york and york", "in NYC and York"},
        // Nothing close enough: the text stays byte for byte, spacing included.
        {{word("Kubernetes")}, "two  spaces\tand tabs", "two  spaces\tand tabs"},
        {{word("...")}, "well ... okay", "well ... okay"},
        {{}, "anything", "anything"},
        {{word("Velloro")}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CustomWordMatcher::apply(c.text, c.words), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tandrel
