#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserver.hpp"
#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserverMatching.hpp"

namespace tandrel {
namespace {

namespace Preserver = RetranscribeTranscriptNamePreserver;
using Preserver::Mode;
using PreserverResult = Preserver::Result;

TEST(RetranscribeTranscriptNamePreserver, NothingRequiredKeepsTheCandidate) {
    const std::string candidate = "[00:01] Speaker 1: hi\r\n[00:02] You: hello";
    EXPECT_EQ(Preserver::preserve("[00:01] Speaker 2: hi\n[00:02] You: hey\n[00:03] Others: yo", candidate, {}),
              (PreserverResult{candidate, Mode::unchanged, 0, 0, 0, 0, true}));
}

TEST(RetranscribeTranscriptNamePreserver, CandidateAlreadyCarryingEveryNameIsKeptVerbatim) {
    const std::string candidate = "[00:01] ALICE SMITH: hi\r\n[00:05] Bob: yes\r\n";
    EXPECT_EQ(Preserver::preserve("[00:01] Alice Smith: hi\n[00:05] Bob: yes", candidate, {" Bob "}),
              (PreserverResult{candidate, Mode::unchanged, 2, 0, 2, 2, true}));
}

TEST(RetranscribeTranscriptNamePreserver, PlacesNamesByTimestampThenText) {
    struct Case {
        const char* name;
        std::string prior;
        std::string candidate;
        PreserverResult expected;
    };
    const std::vector<Case> cases{
        {"timestamp one second apart", "[00:10] Alice Smith: hello everyone", "[00:11] Speaker 1: hello everyone",
         PreserverResult{"[00:11] Alice Smith: hello everyone", Mode::timestamp, 0, 1, 1, 1, true}},
        {"timestamps two seconds apart across midnight", "[23:59:59] Alice Smith: hi", "[00:00:01] Speaker 1: hi",
         PreserverResult{"[00:00:01] Alice Smith: hi", Mode::timestamp, 0, 1, 1, 1, true}},
        {"two lines of one label in reach cast one vote", "[00:10] Alice Smith: hi",
         "[00:10] Speaker 1: x\n[00:11] Speaker 1: y",
         PreserverResult{"[00:10] Alice Smith: x\n[00:11] Alice Smith: y", Mode::timestamp, 0, 1, 1, 1, true}},
        {"text when timestamps are too far apart", "[00:10] Alice Smith: we should ship it friday",
         "[05:00] Speaker 1: Ship it, Friday!",
         PreserverResult{"[05:00] Alice Smith: Ship it, Friday!", Mode::text, 0, 1, 1, 1, true}},
        {"two words are informative", "[00:10] Alice Smith: sounds good", "[09:00] Speaker 1: sounds good",
         PreserverResult{"[09:00] Alice Smith: sounds good", Mode::text, 0, 1, 1, 1, true}},
        {"timestamp for one name and text for the other",
         "[00:10] Alice Smith: hello everyone\n[00:20] Bob Lee: the budget is approved now",
         "[00:11] Speaker 1: hello everyone\n[03:00] Speaker 2: the budget is approved now",
         PreserverResult{"[00:11] Alice Smith: hello everyone\n[03:00] Bob Lee: the budget is approved now",
                Mode::timestampAndText, 0, 2, 2, 2, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Preserver::preserve(c.prior, c.candidate, {}), c.expected);
    }
}

TEST(RetranscribeTranscriptNamePreserver, UnplaceableNamesKeepOrRejectThePrior) {
    struct Case {
        const char* name;
        std::string prior;
        std::string candidate;
        std::vector<std::string> storedLabels;
        Mode mode;
        std::int64_t preservedNames;
    };
    const std::vector<Case> cases{
        {"three seconds apart and different text", "[00:10] Alice Smith: hello everyone",
         "[00:13] Speaker 1: something else entirely", {}, Mode::retainedPrior, 1},
        {"two different labels in reach", "[00:10] Alice Smith: hi there",
         "[00:10] Speaker 1: x\n[00:11] Speaker 2: y", {}, Mode::retainedPrior, 1},
        {"equal votes of two names", "[00:10] Alice Smith: a\n[00:11] Bob Lee: b", "[00:10] Speaker 1: ab", {},
         Mode::retainedPrior, 2},
        {"a single short word is not informative", "[00:10] Alice Smith: okay", "[09:00] Speaker 1: okay", {},
         Mode::retainedPrior, 1},
        {"a three-letter pipeline label is not eligible", "[00:10] Alice Smith: hello everyone",
         "[00:10] Speaker ABC: hello everyone", {}, Mode::retainedPrior, 1},
        {"a stored name that neither transcript carries", "[00:10] Speaker 1: hi", "[00:10] Speaker 1: hi",
         {"Maria Lopez"}, Mode::rejected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreserverResult result = Preserver::preserve(c.prior, c.candidate, c.storedLabels);
        EXPECT_EQ(result.transcript, c.prior);
        EXPECT_EQ(result.mode, c.mode);
        EXPECT_EQ(result.canPersist, c.mode == Mode::retainedPrior);
        EXPECT_EQ(result.preservedNames, c.preservedNames);
        EXPECT_EQ(result.matchedNames, 0);
        EXPECT_EQ(result.unmatchedNames, result.requiredNames);
    }
}

TEST(RetranscribeTranscriptNamePreserver, TimestampSeconds) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases{
        {"1:02:03", 3723}, {"5:07", 307},          {"+5:07", 307},          {"62:03", std::nullopt},
        {"24:00:00", std::nullopt}, {"00:07.5", std::nullopt}, {" 00:12", std::nullopt}, {"::5::07", 307},
        {"-1:07", std::nullopt}, {"1:2:3:4", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [timestamp, expected] : cases) {
        EXPECT_EQ(Preserver::timestampSeconds(timestamp), expected) << timestamp.value_or("(none)");
    }
}

TEST(RetranscribeTranscriptNamePreserver, TextSimilarity) {
    EXPECT_EQ(Preserver::textSimilarity("we should ship it friday", "ship it friday"), 1.0);
    EXPECT_EQ(Preserver::textSimilarity("a b c d", "a x"), 0.5);
    EXPECT_EQ(Preserver::textSimilarity("", "a"), 0.0);
    EXPECT_EQ(Preserver::textSimilarity("same", "same"), 1.0);
    EXPECT_EQ(Preserver::textSimilarity("a", "b"), 0.0);
}

TEST(RetranscribeTranscriptNamePreserver, MutualUniqueMapping) {
    // alice leads for k1; bob's best is k1 too but alice leads there: bob stays unmapped.
    const Preserver::ScoreTable scores{{"alice", {{"k1", 3}, {"k2", 1}}}, {"bob", {{"k1", 2}, {"k2", 1}}}};
    EXPECT_EQ(Preserver::mutualUniqueMapping(scores, 1.0, 0.0), (Preserver::Mapping{{"k1", "alice"}}));
    // With a margin of 1.5 bob (2 against 1) has no clear best, so alice (3 against 1) takes k1 unopposed.
    EXPECT_EQ(Preserver::mutualUniqueMapping(scores, 1.0, 1.5), (Preserver::Mapping{{"k1", "alice"}}));
    EXPECT_EQ(Preserver::mutualUniqueMapping({{"alice", {{"k1", 1}, {"k2", 1}}}}, 1.0, 0.0), Preserver::Mapping{});
    EXPECT_EQ(Preserver::mutualUniqueMapping({{"alice", {{"k1", 0.5}}}}, 0.6, 0.15), Preserver::Mapping{});
}

}  // namespace
}  // namespace tandrel
