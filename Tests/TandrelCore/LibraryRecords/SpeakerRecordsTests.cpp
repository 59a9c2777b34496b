#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"
#include "TandrelCore/LibraryRecords/ActiveSpeakerEventRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingSource.hpp"
#include "TandrelCore/LibraryRecords/MeetingSpeakerDisplaySummary.hpp"
#include "TandrelCore/LibraryRecords/MeetingSpeakerRecord.hpp"
#include "TandrelCore/LibraryRecords/SpeakerPersonMeetingSummary.hpp"
#include "TandrelCore/LibraryRecords/SpeakerPersonSummary.hpp"
#include "TandrelCore/LibraryRecords/SpeakerProfileRecord.hpp"
#include "TandrelCore/LibraryRecords/SpeakerProfileSummary.hpp"
#include "TandrelCore/LibraryRecords/SpeakerSampleRecord.hpp"

namespace tandrel {
namespace {

TEST(SpeakerEmbeddingCodec, WritesLittleEndianFloat32AsPaddedBase64) {
    EXPECT_EQ(SpeakerEmbeddingCodec::encode({1.0f}), "AACAPw==");  // 00 00 80 3F
    EXPECT_EQ(SpeakerEmbeddingCodec::decode("AACAPw=="), std::vector<float>{1.0f});
    EXPECT_EQ(SpeakerEmbeddingCodec::encode({}), "");
    EXPECT_EQ(SpeakerEmbeddingCodec::decode(""), std::vector<float>{});
    EXPECT_EQ(SpeakerEmbeddingCodec::decode("AAAAAA=="), std::vector<float>{0.0f});
}

TEST(SpeakerEmbeddingCodec, RefusesAnythingButStrictBase64OfWholeFloats) {
    for (const char* text : {"AAAA",          // three bytes
                             "AACAPw==\n",    // trailing line break
                             "AAC APw=",      // white space
                             "AACAPw=",       // missing padding
                             "AA=CAPw=",      // padding inside
                             "AACAP-==",      // outside the alphabet
                             "AACAPw==AACAPw=="}) {
        EXPECT_EQ(SpeakerEmbeddingCodec::decode(text), std::nullopt) << text;
    }
}

TEST(SpeakerEmbeddingCodec, RoundTripsEveryBitPattern) {
    const std::vector<float> values = {-0.0f, std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::infinity(), std::nanf("0x2a"), 3.25f, -1e30f};
    const auto decoded = SpeakerEmbeddingCodec::decode(SpeakerEmbeddingCodec::encode(values));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), values.size());
    EXPECT_EQ(std::memcmp(decoded->data(), values.data(), values.size() * sizeof(float)), 0);
}

TEST(SpeakerRecordsJSON, LeavesAbsentFieldsOutAndRequiresTheOthers) {
    const SpeakerProfileRecord profile{"p1", std::nullopt, false, "AACAPw==", 1, 2.5, 3, "auto",
                                       "2025-01-01 00:00:00", "2025-01-02 00:00:00", std::nullopt};
    const auto json = toJSON(profile);
    EXPECT_FALSE(json.contains("name"));
    EXPECT_FALSE(json.contains("aliasOrdinal"));
    EXPECT_EQ(speakerProfileRecordFromJSON(nlohmann::json::parse(json.dump())), profile);
    auto withoutDim = nlohmann::json::parse(json.dump());
    withoutDim.erase("embeddingDim");
    EXPECT_THROW(speakerProfileRecordFromJSON(withoutDim), nlohmann::json::exception);

    const MeetingSpeakerRecord speaker{7, "S1", "Speaker 1", "p1", std::nullopt, 4, std::nullopt, "Ada", "calendar"};
    EXPECT_FALSE(toJSON(speaker).contains("similarity"));
    EXPECT_EQ(meetingSpeakerRecordFromJSON(nlohmann::json::parse(toJSON(speaker).dump())), speaker);

    const SpeakerSampleRecord sample{"p1", "/clips/p1.wav", 7, std::nullopt, 2.0, 1.5, "2025-01-01 00:00:00"};
    EXPECT_EQ(speakerSampleRecordFromJSON(nlohmann::json::parse(toJSON(sample).dump())), sample);
    const ActiveSpeakerEventRecord event{7, 2, 9.5, "Ada"};
    EXPECT_EQ(activeSpeakerEventRecordFromJSON(nlohmann::json::parse(toJSON(event).dump())), event);
}

TEST(SpeakerRecordsJSON, PeopleSummariesRoundTripAndKeepMeetingOrder) {
    const SpeakerPersonMeetingSummary first{1, "Sync", "2025-01-01T10:00:00Z", 60, "Auto", MeetingSource::audioImport,
                                            true, 12};
    const SpeakerPersonMeetingSummary second{2, "Plan", "2025-01-02T10:00:00Z", 30, "Standup", MeetingSource::meeting,
                                             false, 3};
    const SpeakerPersonSummary person{"p1", std::nullopt, false, false, "Speaker 1", 2, 15, "2025-01-02T10:00:00Z",
                                      true, {second, first}};
    const auto json = toJSON(person);
    EXPECT_EQ(json["meetings"][1]["source"], "audio_import");
    EXPECT_EQ(speakerPersonSummaryFromJSON(nlohmann::json::parse(json.dump())), person);
    auto reordered = person;
    std::swap(reordered.meetings[0], reordered.meetings[1]);
    EXPECT_NE(reordered, person);

    const SpeakerProfileSummary summary{"owner", "Me", true, 10, 4, "owner", "2025-01-01 00:00:00", std::nullopt};
    EXPECT_EQ(speakerProfileSummaryFromJSON(nlohmann::json::parse(toJSON(summary).dump())), summary);
    const MeetingSpeakerDisplaySummary display{"S1", "Ada", std::nullopt, std::nullopt};
    EXPECT_EQ(meetingSpeakerDisplaySummaryFromJSON(nlohmann::json::parse(toJSON(display).dump())), display);
}

}  // namespace
}  // namespace tandrel
