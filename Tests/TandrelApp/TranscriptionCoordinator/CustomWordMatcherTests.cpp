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


TEST(CustomWordMatcherTest, FollowsTheTokenPunctuationAndPhraseRules)
{
    struct Case {
        std::vector<CustomWord> words;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {{word("Kubernetes")}, "we deploy on kubernetes.", "we deploy on Kubernetes."},
        {{word("blue lark", "BlueLark")}, "i use blue lark daily", "i use BlueLark daily"},
        {{word("blue lark", "BlueLark")}, "(blue lark)", "(BlueLark)"},
        // Punctuation may only sit at the outer edges of a phrase.
        {{word("blue lark", "BlueLark")}, "i use blue, lark daily", "i use blue, lark daily"},
        {{word("blue lark", "BlueLark")}, "blue (lark", "blue (lark"},
        {{word("blue lark", "BlueLark")}, "blue , lark", "blue , lark"},
        // Only the fourteen boundary characters are peeled off a token.
        {{word("e.g.", "for example")}, "see e.g. this", "see for example. this"},
        {{word("Kubernetes")}, "\"{[kubernetes]}\"!", "\"{[Kubernetes]}\"!"},
        {{word("state", "STATE", 0.95)}, "-state- state.", "-state- STATE."},
        // Longer phrases first, even when a shorter entry matches exactly.
        {{word("York"), word("New York")}, "new york", "New York"},
        {{word("New York"), word("York")}, "new yorc", "New York"},
        {{word("New York"), word("York")}, "old york", "old York"},
        // Exact before near: the first exact entry wins over an earlier near one.
        {{word("kubernetis", "near"), word("kubernetes", "exact")}, "kubernetes", "exact"},
        // Equal near scores: the earlier entry wins.
        {{word("marthb", "first"), word("marthc", "second")}, "marthx", "first"},
        {{word("marthc", "second"), word("marthb", "first")}, "marthx", "second"},
        // A phrase scores the mean of its tokens: 0.9417 beats the earlier 0.8528.
        {{word("nex york", "worse", 0.8), word("new york", "better", 0.8)}, "new yorc", "better"},
        // One token under the threshold disqualifies a phrase whose mean is above it.
        {{word("blue lark", "BlueLark")}, "blue laxx", "blue laxx"},
        // Characters are user-perceived and compared by canonical equivalence.
        {{word("Caf\u00e9")}, "at the cafe\u0301 now", "at the Caf\u00e9 now"},
        {{word("\u00c9COLE")}, "\u00e9cole", "\u00c9COLE"},
        {{word("a b")}, "a  b", "a  b"},
        {{word("Velloro")}, " velloro ", " Velloro "},
        {{word("..."), word("   ")}, "... velloro", "... velloro"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CustomWordMatcher::apply(c.text, c.words), c.expected) << c.text;
    }
}

// The Jaro–Winkler scores of the reference pairs sit between a threshold that admits them and
// one just above that does not.
TEST(CustomWordMatcherTest, ScoresNearTokensWithJaroWinkler)
{
    struct Case {
        std::string entry;
        std::string heard;
        double score;
    };
    const Case cases[] = {
        {"martha", "marhta", 0.9611},
        {"dicksonx", "dixon", 0.8133},
        {"Kubernetes", "cubernetes", 0.9333},
        {"york", "yorc", 0.8833},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CustomWordMatcher::apply(c.heard, {word(c.entry, "hit", c.score)}), "hit") << c.heard;
        EXPECT_EQ(CustomWordMatcher::apply(c.heard, {word(c.entry, "hit", c.score + 0.0001)}), c.heard) << c.heard;
    }
}

}  // namespace
}  // namespace tandrel
