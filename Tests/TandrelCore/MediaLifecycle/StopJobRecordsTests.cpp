#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionOutboxState.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopLifecycleRecords.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {
namespace {

using Role = MeetingStopMediaRole;

TEST(StopJobRecords, RawTextsConvertExactly) {
    EXPECT_EQ(fromRawValue<Role>("retained_audio"), Role::retainedAudio);
    for (const char* refused : {"Retained_Audio", "retained-audio", "", "RAW_MIC"}) {
        EXPECT_FALSE(fromRawValue<Role>(refused)) << refused;
    }
    for (const char* refused : {"Ready", "ready ", ""}) {
        EXPECT_FALSE(fromRawValue<MeetingStopJobState>(refused)) << refused;
    }
    EXPECT_EQ(fromRawValue<MeetingTemplateKind>("auto"), MeetingTemplateKind::automatic);
    EXPECT_EQ(fromRawValue<MeetingMediaDeletionOutboxState>("resolved"), MeetingMediaDeletionOutboxState::resolved);
    EXPECT_FALSE(fromRawValue<MeetingMediaDeletionOutboxState>("done"));
}

TEST(StopJobRecords, RoleCasesKeepTheirOwnOrder) {
    std::vector<std::string_view> texts;
    for (Role role : allMeetingStopMediaRoles) {
        texts.push_back(rawValue(role));
    }
    EXPECT_EQ(texts, (std::vector<std::string_view>{"last_mic_chunk", "last_system_chunk", "raw_mic", "system_audio",
                                                    "retained_audio"}));
    EXPECT_EQ(allMeetingStopJobStates.front(), MeetingStopJobState::promoting);
    EXPECT_EQ(allMeetingStopJobStates.back(), MeetingStopJobState::completed);
}

TEST(StopJobRecords, BoundariesCompareByPointAndRole) {
    using B = MeetingStopJobSQLiteBoundary;
    EXPECT_EQ(B::afterPromotingMediaStep(Role::rawMic), B::afterPromotingMediaStep(Role::rawMic));
    EXPECT_NE(B::afterPromotingMediaStep(Role::rawMic), B::afterPromotingMediaStep(Role::systemAudio));
    EXPECT_NE(B::afterPromotingMediaStep(Role::rawMic), B::afterReadyMediaStep(Role::rawMic));
    EXPECT_EQ(B::at(B::Point::afterReadyCommit), B::at(B::Point::afterReadyCommit));
}

TEST(StopJobRecords, ContentErrorIsOneFixedError) {
    const MeetingStopJobContentError error;
    EXPECT_EQ(error.domain(), "TandrelMeetingStopContent");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.description(), "Meeting stop recovery metadata is invalid.");
}

TEST(StopJobRecords, StorageMillisecondsCoverTheYears1To9999) {
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(1.0005)), 1001);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(-1.0005)), -1001);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(-62135769600.0)), -62135769600000);
    EXPECT_FALSE(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(-62135769600.001)));
    EXPECT_FALSE(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(253402300800.0)));
    EXPECT_FALSE(VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(DictationStore::storageDate(253402300799999));
    EXPECT_FALSE(DictationStore::storageDate(253402300800000));
}

TEST(StopJobRecords, IdentifiersAreCanonicalOnlyInLowerCase) {
    const UUID id = UUID::random();
    const std::string text = id.lowercaseText();
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(UUID::fromCanonicalLowercaseText(text), id);
    EXPECT_EQ(UUID::fromText(upper), id);
    EXPECT_FALSE(UUID::fromCanonicalLowercaseText(upper));
    std::string unhyphenated = text;
    std::erase(unhyphenated, '-');
    EXPECT_FALSE(UUID::fromText(unhyphenated));
}

TEST(StopJobRecords, MeetingTimesAreWholeSecondsInUTC) {
    EXPECT_EQ(iso8601Text(dateFromSecondsSince1970(1772615700.999)), "2026-03-04T09:15:00Z");
    EXPECT_EQ(iso8601Text(dateFromSecondsSince1970(-1.5)), "1969-12-31T23:59:58Z");
    EXPECT_EQ(parseISO8601("2026-03-04T09:15:00Z"), dateFromSecondsSince1970(1772615700));
    EXPECT_EQ(parseISO8601("2026-03-04T10:15:00+01:00"), dateFromSecondsSince1970(1772615700));
    for (const char* refused : {"2026-02-30T00:00:00Z", "2026-03-04 09:15:00Z", "2026-03-04T09:15:00", "yesterday"}) {
        EXPECT_FALSE(parseISO8601(refused)) << refused;
    }
}

TEST(StopJobRecords, OwnerAndContextBoundsCountBytes) {
    EXPECT_TRUE(DictationStore::isBoundedClaimOwner(std::string(126, 'o') + "\xc3\xa9"));
    EXPECT_FALSE(DictationStore::isBoundedClaimOwner(std::string(127, 'o') + "\xc3\xa9"));
    EXPECT_TRUE(DictationStore::isBoundedStopContextValue(std::string(512, 'b')));
    EXPECT_FALSE(DictationStore::isBoundedStopContextValue(std::string(513, 'b')));
    EXPECT_FALSE(DictationStore::isBoundedStopContextValue(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace tandrel
