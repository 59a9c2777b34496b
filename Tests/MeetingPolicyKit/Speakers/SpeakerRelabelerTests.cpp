#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"

namespace tandrel {
namespace {

using SpeakerRelabeler::ParsedLine;

const std::set<std::string> noKnownSpeakers;

TEST(SpeakerRelabeler, AnonymousPipelineLabels) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"Speaker 3", true},     {"speaker 12", true},    {"SPEAKER B", true},  {"Speaker ab", true},
        {"Speaker QX", true},    {"Speaker ABC", true},   {"Speaker\t7", true}, {"speaker abc", false},
        {"Speaker Abc", false},  {"Speaker 3a", false},   {"Speaker", false},   {"Speakers 2", false},
        {"Speaker ", false},     {" Speaker 2", false},   {"Speaker 2 ", false}, {"Guest 2", false},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(SpeakerRelabeler::isAnonymousPipelineLabel(label), expected) << "«" << label << "»";
    }
}

TEST(SpeakerRelabeler, ReservedAndValidLabels) {
    struct Case {
        std::string label;
        bool reserved;
        bool valid;
    };
    const std::vector<Case> cases{
        {"You", true, true},        {"you", true, true},      {"OTHERS", true, true}, {" Others ", false, true},
        {"Speaker 4", true, true},  {"Lena Park", false, true}, {"lena park", false, false}, {"", false, false},
        {"  Al  ", false, true},    {"A", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("«" + c.label + "»");
        EXPECT_EQ(SpeakerRelabeler::isReservedLabel(c.label), c.reserved);
        EXPECT_EQ(SpeakerRelabeler::isValidSpeakerLabel(c.label), c.valid);
    }
}

TEST(SpeakerRelabeler, NameWordCount) {
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"A", 0},
        {"Al", 1},
        {"J R", 2},
        {"Lena Park", 2},
        {"Mary-Jane O\u2019Neil", 2},
        {"Dr. Ann Lee", 3},
        {"\u00c9mile Zola", 2},
        {"lena park", 0},
        {"Lena  Park", 0},
        {"Ann Bo Cy Di Ed", 0},
        {"Bob 2", 0},
        {"", 0},
        {"Ab" + std::string(46, 'c'), 1},
        {"Ab" + std::string(47, 'c'), 0},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(SpeakerRelabeler::nameWordCount(name), expected) << "«" << name << "»";
    }
}

TEST(SpeakerRelabeler, LikelyTranscriptSpeakerLabels) {
    const std::set<std::string> alice{"alice"};
    EXPECT_FALSE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("Alice", noKnownSpeakers));
    EXPECT_TRUE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("Alice", alice));
    EXPECT_TRUE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel(" Alice ", alice));
    EXPECT_TRUE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("Alice Smith", noKnownSpeakers));
    EXPECT_FALSE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("alice", alice));
    EXPECT_TRUE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("Speaker 2", noKnownSpeakers));
    EXPECT_TRUE(SpeakerRelabeler::isLikelyTranscriptSpeakerLabel("Speaker 2", alice));
}

TEST(SpeakerRelabeler, ParseLine) {
    struct Case {
        std::string line;
        std::set<std::string> known;
        std::optional<ParsedLine> expected;
    };
    const std::vector<Case> cases{
        {"  [00:12] Alice Smith:  hello there ", {}, ParsedLine{"00:12", "Alice Smith", "hello there"}},
        {"[00:12] Note: call back", {}, ParsedLine{"00:12", std::nullopt, "Note: call back"}},
        {"Bob:", {"bob"}, ParsedLine{std::nullopt, "Bob", "Bob:"}},
        {"[] Alice Smith: hi", {}, ParsedLine{std::nullopt, "Alice Smith", "hi"}},
        {"[no bracket Alice Smith: hi", {}, ParsedLine{std::nullopt, std::nullopt, "[no bracket Alice Smith: hi"}},
        {"[ 1:02 ]Speaker 1 : ok: sure", {}, ParsedLine{" 1:02 ", "Speaker 1", "ok: sure"}},
        {"just talking", {}, ParsedLine{std::nullopt, std::nullopt, "just talking"}},
        {"   \t ", {}, std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeakerRelabeler::parseLine(c.line, c.known), c.expected) << "«" << c.line << "»";
    }
}

TEST(SpeakerRelabeler, SpeakerLabelsInOrderOfFirstOccurrence) {
    const std::string transcript =
        "[00:01] Speaker 1: hi\r\n\r\n[00:02] Bob Lee: hello\n[00:03] speaker 1: yes\nBob Lee: again\nbob lee: no\n";
    EXPECT_EQ(SpeakerRelabeler::speakerLabels(transcript, noKnownSpeakers),
              (std::vector<std::string>{"Speaker 1", "Bob Lee", "speaker 1"}));
    EXPECT_EQ(SpeakerRelabeler::speakerLabels(transcript, {"bob lee"}),
              (std::vector<std::string>{"Speaker 1", "Bob Lee", "speaker 1"}));
}

TEST(SpeakerRelabeler, RenameRewritesWholeLabelsInCanonicalForm) {
    const std::string transcript = "[00:01] Speaker 1: hi\r\n\r\n[00:02] speaker 1 :   yes";
    EXPECT_EQ(SpeakerRelabeler::rename(transcript, "Speaker 1", "Ana"), "[00:01] Ana: hi\n\n[00:02] Ana: yes");

    const std::string mixed = "Speaker 10: later\nSpeaker 1: I told Speaker 1 so\n[] Speaker 1: bare\n";
    EXPECT_EQ(SpeakerRelabeler::rename(mixed, " Speaker 1 ", " Ana "),
              "Speaker 10: later\nAna: I told Speaker 1 so\nAna: bare\n");
}

TEST(SpeakerRelabeler, RenameOfASingleWordKnownName) {
    EXPECT_EQ(SpeakerRelabeler::rename("[00:05] BOB: hi\nNote: Bob said hi", "Bob", "Robert Ek"),
              "[00:05] Robert Ek: hi\nNote: Bob said hi");
}

TEST(SpeakerRelabeler, RenameRefusals) {
    const std::string transcript = "Speaker 1: hi\r\nBob: yes";
    struct Case {
        std::string from;
        std::string to;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Speaker 1", "ana", transcript},
        {"Speaker 1", "Ann Bo Cy Di Ed", transcript},
        {"Bob", "BOB", transcript},
        {"", "Ana", transcript},
        {"   ", "Ana", transcript},
        {"Speaker 1", "Others", "Others: hi\nBob: yes"},
        {"Speaker 1", "Speaker 4", "Speaker 4: hi\nBob: yes"},
        // No line matched, yet CR LF pairs still become LF.
        {"Speaker 9", "Ana", "Speaker 1: hi\nBob: yes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeakerRelabeler::rename(transcript, c.from, c.to), c.expected) << c.from << " → " << c.to;
    }
}

}  // namespace
}  // namespace tandrel
