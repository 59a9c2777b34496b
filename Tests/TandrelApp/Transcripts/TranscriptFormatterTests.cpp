// The speaker-labelled meeting transcript: labels from each channel's diarization, one time line,
// runs of one speaker with seams deduplicated and fragments glued, local wall-clock times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "TandrelApp/Transcripts/TranscriptFormatter.hpp"

namespace tandrel {
namespace {

using TranscriptFormatter::merge;
using TranscriptFormatter::SpeakerLabelMap;

// 2026-03-05T14:07:00Z
constexpr double meetingStartSeconds = 1772719620;

// Runs each test in a chosen time zone and restores the process's afterwards.
class TranscriptFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* zone = std::getenv("TZ")) {
            savedZone_ = zone;
        }
        useZone("UTC");
    }
    void TearDown() override
    {
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    static Date start() { return dateFromSecondsSince1970(meetingStartSeconds); }

private:
    std::optional<std::string> savedZone_;
};

TEST_F(TranscriptFormatterTest, InterleavesTheChannelsInTimeOrder)
{
    const std::string transcript = merge({{0, 2, "Hello everyone."}, {10, 12, "Sounds good."}},
                                         {{3, 6, "Hi, thanks for joining."}, {13, 15, "Let's start."}}, std::nullopt, start());
    EXPECT_EQ(transcript,
              "[14:07:00] You: Hello everyone.\n"
              "[14:07:03] Others: Hi, thanks for joining.\n"
              "[14:07:10] You: Sounds good.\n"
              "[14:07:13] Others: Let's start.");
}

TEST_F(TranscriptFormatterTest, PutsTheMicrophoneFirstAtEqualStarts)
{
    EXPECT_EQ(merge({{5, 6, "mine"}}, {{5, 6, "theirs"}}, std::nullopt, start()),
              "[14:07:05] You: mine\n[14:07:05] Others: theirs");
}

TEST_F(TranscriptFormatterTest, IsEmptyWithoutSegments) { EXPECT_EQ(merge({}, {}, std::nullopt, start()), ""); }

TEST_F(TranscriptFormatterTest, ShowsLocalWallClockTimeAcrossADaylightSavingChange)
{
    useZone("Europe/Berlin");
    // 2026-03-29T00:59:30Z is 01:59:30 CET; a minute later the clocks read 03:00:30 CEST.
    const Date dstMorning = dateFromSecondsSince1970(1774745970);
    EXPECT_EQ(merge({{0, 1, "before"}}, {{60, 61, "after"}}, std::nullopt, dstMorning),
              "[01:59:30] You: before\n[03:00:30] Others: after");
}

TEST_F(TranscriptFormatterTest, LabelsSystemSpeakersFromTheDiarization)
{
    const std::vector<TimedSpeakerSegment> twoSpeakers{{"b", 0, 4}, {"a", 5, 9}};
    const std::vector<SpeechSegment> system{{6, 8, "second voice"}, {1, 3, "first voice"}};
    struct Case {
        const char* name;
        std::optional<SpeakerLabelMap> labels;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"default labels by first appearance", std::nullopt,
         "[14:07:01] Speaker 1: first voice\n[14:07:06] Speaker 2: second voice"},
        {"named speakers", SpeakerLabelMap{{"a", "Alice"}, {"b", "Bob"}},
         "[14:07:01] Bob: first voice\n[14:07:06] Alice: second voice"},
        {"an identifier missing from the map", SpeakerLabelMap{{"a", "Alice"}},
         "[14:07:01] Others: first voice\n[14:07:06] Alice: second voice"},
        {"an empty map", SpeakerLabelMap{}, "[14:07:01] Others: first voice\n[14:07:06] Others: second voice"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(merge({}, system, twoSpeakers, start(), testCase.labels), testCase.expected);
    }
}

TEST_F(TranscriptFormatterTest, GivesEverySegmentTheOneDiarizedSpeaker)
{
    // The second segment lies outside the only turn.
    EXPECT_EQ(merge({}, {{1, 2, "inside"}, {30, 31, "outside"}}, std::vector<TimedSpeakerSegment>{{"x", 0, 3}}, start()),
              "[14:07:01] Speaker 1: inside\n[14:07:30] Speaker 1: outside");
}

TEST_F(TranscriptFormatterTest, LabelsMicrophoneSpeakersOnlyWithAMicrophoneDiarization)
{
    const std::vector<SpeechSegment> mic{{0, 2, "owner talking"}, {5, 7, "guest talking"}};
    const std::vector<TimedSpeakerSegment> micTurns{{"mic:0", 0, 3}, {"mic:1", 4, 8}};
    EXPECT_EQ(merge(mic, {}, std::nullopt, start(), std::nullopt, micTurns, SpeakerLabelMap{{"mic:1", "Guest"}}),
              "[14:07:00] You: owner talking\n[14:07:05] Guest: guest talking");
    EXPECT_EQ(merge(mic, {}, std::nullopt, start(), std::nullopt, std::vector<TimedSpeakerSegment>{}),
              "[14:07:00] You: owner talking\n[14:07:05] You: guest talking");
}

TEST_F(TranscriptFormatterTest, FoldsOneSpeakersSegmentsWithinTwoSecondsIntoARun)
{
    struct Case {
        const char* name;
        SpeechSegment next;
        std::string expected;
    };
    const SpeechSegment first{0, 1, "We start at thir"};
    const std::vector<Case> cases{
        {"2.0 s apart", {3.0, 4, "and go"}, "[14:07:00] You: We start at thir and go"},
        {"2.01 s apart", {3.01, 4, "and go"}, "[14:07:00] You: We start at thir\n[14:07:03] You: and go"},
        {"a fragment 0.2 s later", {1.2, 2, "ty"}, "[14:07:00] You: We start at thirty"},
        {"a fragment 0.5 s later", {1.5, 2, "ty"}, "[14:07:00] You: We start at thir ty"},
        {"punctuation", {1.5, 2, ", then"}, "[14:07:00] You: We start at thir, then"},
        {"a seam repeating the run's end", {1.1, 3, "at thir the plan"}, "[14:07:00] You: We start at thir the plan"},
        {"a repeat and nothing else", {1.1, 3, "start at thir"}, "[14:07:00] You: We start at thir"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(merge({first, testCase.next}, {}, std::nullopt, start()), testCase.expected);
    }
    // Together the two pieces hold 13 visible characters: too long for one cut word.
    EXPECT_EQ(merge({{0, 1, "transcri"}, {1.2, 2, "ption"}}, {}, std::nullopt, start()), "[14:07:00] You: transcri ption");
}

TEST_F(TranscriptFormatterTest, ExtendsARunOverARepeatSoTheNextGapCountsFromItsEnd)
{
    // The repeat ends at 4; the last segment starts 1.5 s after that but 3.5 s after the first.
    EXPECT_EQ(merge({{0, 0.5, "one two three"}, {1, 4, "two three"}, {5.5, 6, "four"}}, {}, std::nullopt, start()),
              "[14:07:00] You: one two three four");
}

}  // namespace
}  // namespace tandrel
