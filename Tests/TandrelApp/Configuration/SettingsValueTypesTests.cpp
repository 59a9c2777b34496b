#include <gtest/gtest.h>

#include "TandrelApp/Configuration/CustomWord.hpp"
#include "TandrelApp/Configuration/DictationState.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Configuration/IndicatorAnchor.hpp"
#include "TandrelApp/Configuration/MeetingMode.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelApp/Configuration/WindowFrame.hpp"

namespace tandrel {
namespace {

TEST(CustomWordCoding, ClampsTheThresholdAndDefaultsIt) {
    struct Case {
        const char* json;
        double threshold;
    };
    for (const Case& c : {Case{R"({"word": "w", "matching_threshold": 0.5})", 0.7},
                          Case{R"({"word": "w", "matching_threshold": 1.0})", 0.95},
                          Case{R"({"word": "w", "matching_threshold": 0.8})", 0.8},
                          Case{R"({"word": "w", "matching_threshold": null})", 0.85}, Case{R"({"word": "w"})", 0.85}}) {
        const auto word = CustomWord::fromJSON(Json::parse(c.json));
        ASSERT_TRUE(word) << c.json;
        EXPECT_DOUBLE_EQ(word->matchingThreshold, c.threshold) << c.json;
    }
}

TEST(CustomWordCoding, MissingOrInvalidIdGetsAFreshOne) {
    const Json json = Json::parse(R"({"word": "vell oro", "replacement": "Velloro"})");
    const auto first = CustomWord::fromJSON(json);
    const auto second = CustomWord::fromJSON(json);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id.size(), 36u);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->replacement, "Velloro");

    const auto kept = CustomWord::fromJSON(Json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "word": "w"})"));
    EXPECT_EQ(kept->id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    const auto replaced = CustomWord::fromJSON(Json::parse(R"({"id": "not-a-uuid", "word": "w"})"));
    EXPECT_EQ(replaced->id.size(), 36u);
}

TEST(CustomWordCoding, RequiresTheWordAndWellTypedOptionalKeys) {
    for (const char* malformed : {R"({})", R"({"word": 5})", R"({"word": "w", "replacement": 1})",
                                  R"({"word": "w", "matching_threshold": "high"})", R"("w")"}) {
        EXPECT_FALSE(CustomWord::fromJSON(Json::parse(malformed))) << malformed;
    }
}

TEST(CustomWordCoding, OmitsAnAbsentReplacement) {
    const CustomWord word{"0F8FAD5B-D9CB-469F-A165-70867728950E", "w", std::nullopt, 0.85};
    EXPECT_FALSE(word.toJSON().contains("replacement"));
    EXPECT_EQ(CustomWord::fromJSON(word.toJSON()), word);
}

TEST(MeetingModeCoding, EmptyObjectGivesTheDefaultsWithAFreshId) {
    const auto mode = MeetingMode::fromJSON(Json::object());
    ASSERT_TRUE(mode);
    MeetingMode expected;
    expected.id = mode->id;
    EXPECT_EQ(*mode, expected);
    EXPECT_EQ(mode->id.size(), 36u);
    EXPECT_TRUE(mode->isEnabled);
    EXPECT_EQ(mode->templateID, "auto");
    EXPECT_NE(MeetingMode().id, MeetingMode().id);
}

TEST(MeetingModeCoding, BadKeysFallBackOneByOneAndOnlyANonObjectFails) {
    const auto mode = MeetingMode::fromJSON(
        Json::parse(R"({"name": "Standup", "priority": "high", "title_keywords": "standup", "url_keywords": ["zoom"],
                        "summary_backend": "openai", "transcription_model": 3, "is_enabled": false})"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->name, "Standup");
    EXPECT_EQ(mode->priority, 0);
    EXPECT_TRUE(mode->titleKeywords.empty());
    EXPECT_EQ(mode->urlKeywords, std::vector<std::string>{"zoom"});
    EXPECT_EQ(mode->summaryBackend, "openai");
    EXPECT_EQ(mode->transcriptionModel, std::nullopt);
    EXPECT_FALSE(mode->isEnabled);
    EXPECT_EQ(MeetingMode::fromJSON(Json::parse(R"({"priority": 2.5})"))->priority, 0);
    EXPECT_FALSE(MeetingMode::fromJSON(Json::parse("[]")));
}

TEST(MeetingModeCoding, WritesEveryKeyAndTheOverridesOnlyWhenPresent) {
    MeetingMode mode;
    const Json json = mode.toJSON();
    EXPECT_EQ(json.size(), 8u);
    EXPECT_TRUE(json.at("title_keywords").is_array());
    mode.summaryBackend = "ollama";
    EXPECT_EQ(mode.toJSON().size(), 9u);
    EXPECT_EQ(MeetingMode::fromJSON(mode.toJSON()), mode);
}

TEST(OnboardingUseCase, FlagsAndStoredTextFollowTheTable) {
    EXPECT_EQ(fromRawValue<OnboardingUseCase>("dictation_and_meetings"), OnboardingUseCase::dictationAndMeetings);
    EXPECT_TRUE(includesDictation(OnboardingUseCase::dictationAndMeetings));
    EXPECT_TRUE(includesMeetings(OnboardingUseCase::dictationAndMeetings));
    EXPECT_FALSE(includesDictation(OnboardingUseCase::voiceNotes));
    EXPECT_FALSE(includesMeetings(OnboardingUseCase::voiceNotes));
    EXPECT_TRUE(includesMeetings(OnboardingUseCase::meetings));
    EXPECT_FALSE(includesMeetings(OnboardingUseCase::dictation));
    EXPECT_EQ(onboardingUseCaseFromStoredText("dictaton"), OnboardingUseCase::dictation);
    EXPECT_EQ(fromRawValue<OnboardingUseCase>("dictaton"), std::nullopt);
}

TEST(IndicatorAnchor, ReadsOnlyItsNineTexts) {
    EXPECT_EQ(allIndicatorAnchorCases.size(), 9u);
    for (const auto anchor : allIndicatorAnchorCases) {
        EXPECT_EQ(JSONCoding<IndicatorAnchor>::decode(JSONCoding<IndicatorAnchor>::encode(anchor)), anchor);
    }
    EXPECT_EQ(JSONCoding<IndicatorAnchor>::decode("center"), std::nullopt);
    EXPECT_EQ(JSONCoding<IndicatorAnchor>::decode(4), std::nullopt);
    EXPECT_EQ(fromRawValue<DictationState>("transcribing"), DictationState::transcribing);
}

TEST(PointCoding, ReadsArraysFirstAndObjectsOnlyWhenNotAnArray) {
    EXPECT_EQ(CGPointCodable::fromJSON(Json::parse("[10, 20]")), (CGPointCodable{10, 20}));
    EXPECT_EQ(CGPointCodable::fromJSON(Json::parse(R"({"x": 10, "y": 20})")), (CGPointCodable{10, 20}));
    EXPECT_EQ(CGPointCodable::fromJSON(Json::parse("[10]")), std::nullopt);
    EXPECT_EQ(CGPointCodable::fromJSON(Json::parse(R"([10, "20"])")), std::nullopt);
    EXPECT_EQ(CGPointCodable::fromJSON(Json::parse(R"({"x": 10})")), std::nullopt);
    EXPECT_EQ((CGPointCodable{1.5, 2}.toJSON()), Json::parse(R"({"x": 1.5, "y": 2})"));
    EXPECT_EQ(WindowFrame::fromJSON(Json::parse(R"({"x": 1, "y": 2, "width": 3})")), std::nullopt);
}

TEST(EgressConsentRecordCoding, RoundTripsAndAnythingUnreadableDropsTheGrant) {
    EgressConsentRecord record{1, "0F8FAD5B-D9CB-469F-A165-70867728950E", {1, "openai", "https://api.openai.com:443/v1", "responses"},
                               {EgressDataClass::meetingNotesAndMetadata, EgressDataClass::meetingTranscript}};
    const Json json = record.toJSON();
    EXPECT_EQ(json.at("dataClasses"), Json::parse(R"(["meeting_transcript", "meeting_notes_and_metadata"])"));
    EXPECT_EQ(EgressConsentRecord::fromJSON(json), record);

    for (const auto& [key, value] : {std::pair<const char*, Json>{"grantID", "nope"}, {"dataClasses", Json::parse(R"(["telepathy"])")},
                                     {"destination", Json::object()}, {"schemaVersion", "1"}}) {
        Json damaged = json;
        damaged[key] = value;
        EXPECT_FALSE(EgressConsentRecord::fromJSON(damaged)) << key;
    }
}

}  // namespace
}  // namespace tandrel
