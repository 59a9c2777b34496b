#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "MeetingPolicyKit/Speakers/CalendarSpeakerPriors.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerNameInference.hpp"

namespace tandrel {
namespace {

const std::string namingTranscript =
    "[00:01] Speaker 1: Thanks, Nadia.\n[00:04] Speaker 2: I'm   Nadia Roy,\nhappy to help.\n[00:09] Speaker 10: Hi, I'm Omar.";
const std::set<std::string> eligible{"Speaker 1", "Speaker 2", "Speaker 10"};
const SpeakerNameInferenceConfig sessionConfig{0.7, 240};

std::string entry(const std::string& key, const std::string& name, double confidence, const std::string& evidence) {
    return nlohmann::json{{"clusterKey", key}, {"name", name}, {"confidence", confidence}, {"evidence", evidence}}.dump();
}

std::vector<SpeakerNameSuggestion> parse(const std::string& reply, const std::set<std::string>& keys = eligible,
                                         const std::string& text = namingTranscript) {
    return SpeakerNameInference::parseSuggestions(reply, text, keys, sessionConfig);
}

// The cluster → name pairs of the accepted suggestions.
std::vector<std::pair<std::string, std::string>> names(const std::vector<SpeakerNameSuggestion>& suggestions) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const SpeakerNameSuggestion& suggestion : suggestions) {
        result.emplace_back(suggestion.clusterKey, suggestion.name);
    }
    return result;
}

using Names = std::vector<std::pair<std::string, std::string>>;

TEST(SpeakerNameInference, AcceptedSuggestionCarriesItsEvidence) {
    const auto suggestions = parse(R"({"suggestions":[{"clusterKey":"Speaker 2","name":" Nadia Roy ","confidence":0.95,)"
                                   R"("evidence":"I'm Nadia Roy, happy","evidenceQuote":" I'M NADIA ROY "}]})");
    ASSERT_EQ(suggestions.size(), 1U);
    EXPECT_EQ(suggestions[0], (SpeakerNameSuggestion{"Speaker 2", "Nadia Roy", SpeakerSuggestionSource::llm, 0.95,
                                                     "I'M NADIA ROY"}));
}

TEST(SpeakerNameInference, FencedReplies) {
    const std::string grounded = "{\"suggestions\":[" + entry("Speaker 1", "Nadia Roy", 0.9, "Thanks, Nadia.") + "]}";
    const std::string ungrounded = "{\"suggestions\":[" + entry("Speaker 1", "Nadia Roy", 0.9, "Thanks, Nadine.") + "]}";
    struct Case {
        const char* name;
        std::string reply;
        Names expected;
    };
    const std::vector<Case> cases{
        {"fence with a language tag", "```json\n" + grounded + "\n```", Names{{"Speaker 1", "Nadia Roy"}}},
        {"closing fence with trailing spaces", "  ```\n" + grounded + "\n```  \t\n", Names{{"Speaker 1", "Nadia Roy"}}},
        {"evidence not in the transcript", "```json\n" + ungrounded + "\n```", Names{}},
        {"fence, JSON and closing fence on one line", "```" + grounded + "```", Names{}},
        {"carriage-return line ends", "```json\r\n" + grounded + "\r\n```\r\n", Names{{"Speaker 1", "Nadia Roy"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(parse(c.reply)), c.expected);
    }
}

TEST(SpeakerNameInference, ReplyShapes) {
    const std::string one = entry("Speaker 1", "Nadia Roy", 0.9, "Thanks, Nadia.");
    struct Case {
        const char* name;
        std::string reply;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"bare array", "[" + one + "]", true},
        {"object without suggestions", "{\"names\":[" + one + "]}", false},
        {"null suggestions", R"({"suggestions":null})", false},
        {"prose before", "Sure! {\"suggestions\":[" + one + "]}", false},
        {"prose after", "{\"suggestions\":[" + one + "]} Hope this helps", false},
        {"empty", "  \n ", false},
        {"an entry that is no object", "[" + one + ", 3]", false},
        {"confidence given as a string makes every entry unusable",
         "[" + one + R"(, {"clusterKey":"Speaker 2","name":"Nadia Roy","confidence":"high","evidence":"x"}])", false},
        {"a null confidence drops only its entry",
         "[" + one + R"(, {"clusterKey":"Speaker 2","name":"Omar Ali","confidence":null,"evidence":"I'm Omar"}])", true},
        {"cluster and evidence under their short keys",
         R"([{"cluster":"Speaker 1","name":"Nadia Roy","confidence":1,"evidence":"thanks, nadia."}])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Names expected = c.accepted ? Names{{"Speaker 1", "Nadia Roy"}} : Names{};
        EXPECT_EQ(names(parse(c.reply)), expected);
    }
}

TEST(SpeakerNameInference, EntryFilters) {
    const std::string longQuote(240, 'a');
    const std::string longTranscript = namingTranscript + "\n[00:20] Speaker 1: " + longQuote + "a";
    struct Case {
        const char* name;
        std::string entryJSON;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"confidence at the minimum", entry("Speaker 1", "Nadia Roy", 0.7, "Thanks, Nadia."), true},
        {"confidence below the minimum", entry("Speaker 1", "Nadia Roy", 0.69, "Thanks, Nadia."), false},
        {"confidence above one", entry("Speaker 1", "Nadia Roy", 1.5, "Thanks, Nadia."), true},
        {"evidence of 240 characters", entry("Speaker 1", "Nadia Roy", 0.9, longQuote), true},
        {"evidence of 241 characters", entry("Speaker 1", "Nadia Roy", 0.9, longQuote + "a"), false},
        {"evidence with other case and spacing", entry("Speaker 1", "Nadia Roy", 0.9, "i'm nadia roy,\n  HAPPY"), true},
        {"evidence with other punctuation", entry("Speaker 1", "Nadia Roy", 0.9, "Thanks Nadia."), false},
        {"blank evidence", entry("Speaker 1", "Nadia Roy", 0.9, "  "), false},
        {"key with surrounding spaces", entry("  Speaker 1 ", "Nadia Roy", 0.9, "Thanks, Nadia."), true},
        {"key outside the eligible set", entry("Speaker 3", "Nadia Roy", 0.9, "Thanks, Nadia."), false},
        {"blank clusterKey is not replaced by cluster",
         R"({"clusterKey":" ","cluster":"Speaker 1","name":"Nadia Roy","confidence":0.9,"evidence":"Thanks, Nadia."})",
         false},
        {"missing name", R"({"clusterKey":"Speaker 1","confidence":0.9,"evidence":"Thanks, Nadia."})", false},
        {"missing confidence", R"({"clusterKey":"Speaker 1","name":"Nadia Roy","evidence":"Thanks, Nadia."})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto suggestions = parse("[" + c.entryJSON + "]", eligible, longTranscript);
        EXPECT_EQ(suggestions.size(), c.accepted ? 1U : 0U);
    }
    EXPECT_TRUE(parse("[" + entry("Speaker 1", "Nadia Roy", 0.9, "Thanks, Nadia.") + "]", {}).empty());
}

TEST(SpeakerNameInference, OnlyPersonNamesAreAccepted) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"You", false},       {"OTHERS", false}, {"Speaker 3", false}, {"nadia roy", false},
        {"N", false},         {"Ann Bo Cy Di Ed", false}, {"Nadia Roy", true}, {"Nadia", true},
    };
    for (const auto& [name, accepted] : cases) {
        EXPECT_EQ(parse("[" + entry("Speaker 1", name, 0.9, "Thanks, Nadia.") + "]").size(), accepted ? 1U : 0U) << name;
    }
}

TEST(SpeakerNameInference, OneNamePerClusterAndOneClusterPerName) {
    const std::string evidence = "Thanks, Nadia.";
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        Names expected;
    };
    const std::vector<Case> cases{
        {"the more confident cluster takes the name",
         {entry("Speaker 2", "Nadia Roy", 0.8, evidence), entry("Speaker 1", "Nadia Roy", 0.9, evidence)},
         Names{{"Speaker 1", "Nadia Roy"}}},
        {"equal confidence goes to the smaller key",
         {entry("Speaker 2", "Nadia Roy", 0.9, evidence), entry("Speaker 1", "nadia ROY", 0.9, evidence),
          entry("Speaker 1", "Nadia Roy", 0.9, evidence)},
         Names{{"Speaker 1", "Nadia Roy"}}},
        {"names differing in case are one name; the loser can take another name",
         {entry("Speaker 1", "Nadia Roy", 0.9, evidence), entry("Speaker 2", "NADIA ROY", 0.85, evidence),
          entry("Speaker 2", "Omar Ali", 0.75, evidence)},
         Names{{"Speaker 1", "Nadia Roy"}, {"Speaker 2", "Omar Ali"}}},
        {"a cluster proposed twice keeps its best proposal",
         {entry("Speaker 1", "Omar Ali", 0.8, evidence), entry("Speaker 1", "Nadia Roy", 0.95, evidence)},
         Names{{"Speaker 1", "Nadia Roy"}}},
        {"result ordered by key text",
         {entry("Speaker 2", "Nadia Roy", 0.9, evidence), entry("Speaker 10", "Omar Ali", 0.8, evidence)},
         Names{{"Speaker 10", "Omar Ali"}, {"Speaker 2", "Nadia Roy"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = "[";
        for (std::size_t index = 0; index < c.entries.size(); ++index) {
            reply += (index > 0 ? "," : "") + c.entries[index];
        }
        EXPECT_EQ(names(parse(reply + "]")), c.expected);
    }
}

TEST(SpeakerNameInference, PromptText) {
    const std::string expected =
        "You infer real speaker names from a diarized meeting transcript.\n"
        "The transcript labels unknown speakers as: Speaker 1, Speaker 2.\n"
        "Calendar attendees (likely names): Nadia Roy, Al.\n"
        "\n"
        "Infer a real name for a labelled speaker ONLY when the transcript gives direct evidence \u2014 someone "
        "addresses them (\"Thanks, Nadia\"), they introduce themselves (\"I'm Nadia\"), or another speaker names them "
        "unambiguously. Do NOT guess from topic or role. Prefer a calendar attendee name when the evidence matches one.\n"
        "\n"
        "Respond with STRICT JSON and nothing else, in exactly this shape:\n"
        "{\"suggestions\":[{\"clusterKey\":\"Speaker 1\",\"name\":\"Nadia\",\"confidence\":0.0,\"evidence\":\"<verbatim "
        "quote copied from the transcript>\"}]}\n"
        "\n"
        "Rules:\n"
        "- \"clusterKey\" must be one of: Speaker 1, Speaker 2.\n"
        "- \"name\" is a person's name only \u2014 never \"You\", \"Others\", or \"Speaker N\".\n"
        "- \"confidence\" is 0\u20261.\n"
        "- \"evidence\" MUST be copied verbatim from the transcript; if you have no verbatim evidence, omit that speaker "
        "entirely.\n"
        "- Return {\"suggestions\":[]} if nothing can be inferred.\n"
        "\n"
        "Transcript:\n"
        "Speaker 1: hi\n";
    EXPECT_EQ(SpeakerNameInference::buildPrompt("Speaker 1: hi\n", {"Speaker 1", "Speaker 2"},
                                                {"Nadia Roy", "Nadia Roy <n@example.com>", "Al"}),
              expected);

    const std::string bare = SpeakerNameInference::buildPrompt("", {}, {"you", "bob@example.com"});
    EXPECT_NE(bare.find("\nNo calendar attendee names are available.\n\n"), std::string::npos);
    EXPECT_NE(bare.find("unknown speakers as: .\n"), std::string::npos);
    EXPECT_TRUE(bare.ends_with("Transcript:\n"));
}

TEST(CalendarSpeakerPriors, AttendeeNameCandidates) {
    EXPECT_EQ(CalendarSpeakerPriors::attendeeNameCandidates(
                  {"Nadia Roy", "nadia roy", "  Nadia Roy ", "You", "Speaker 2", "Al", "N", "NADIA ROY"}),
              (std::vector<std::string>{"Nadia Roy", "Al"}));
}

TEST(CalendarSpeakerPriors, MaxSpeakersHint) {
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases{
        {-1, std::nullopt}, {0, std::nullopt}, {1, std::nullopt}, {2, 3}, {6, 7}, {7, std::nullopt}};
    for (const auto& [count, hint] : cases) {
        EXPECT_EQ(CalendarSpeakerPriors::maxSpeakersHint(count), hint) << count;
    }
}

TEST(CalendarSpeakerPriors, CalendarSuggestionsPairEveryKeyWithEveryName) {
    const auto suggestions =
        CalendarSpeakerPriors::calendarSuggestions({"Nadia Roy", "you", "Omar Ali"}, {"Speaker 2", "Speaker 1"});
    EXPECT_EQ(names(suggestions), (Names{{"Speaker 2", "Nadia Roy"},
                                         {"Speaker 2", "Omar Ali"},
                                         {"Speaker 1", "Nadia Roy"},
                                         {"Speaker 1", "Omar Ali"}}));
    for (const SpeakerNameSuggestion& suggestion : suggestions) {
        EXPECT_EQ(suggestion.source, SpeakerSuggestionSource::calendar);
        EXPECT_EQ(suggestion.confidence, std::nullopt);
        EXPECT_EQ(suggestion.evidenceQuote, std::nullopt);
    }
    EXPECT_TRUE(CalendarSpeakerPriors::calendarSuggestions({"you"}, {"Speaker 1"}).empty());
    EXPECT_TRUE(CalendarSpeakerPriors::calendarSuggestions({"Nadia Roy"}, {}).empty());
}

TEST(SpeakerSuggestionSource, RawValues) {
    for (SpeakerSuggestionSource source : allSpeakerSuggestionSources) {
        EXPECT_EQ(fromRawValue<SpeakerSuggestionSource>(rawValue(source)), source);
    }
    EXPECT_EQ(rawValue(SpeakerSuggestionSource::llm), "llm");
    EXPECT_EQ(fromRawValue<SpeakerSuggestionSource>("LLM"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
