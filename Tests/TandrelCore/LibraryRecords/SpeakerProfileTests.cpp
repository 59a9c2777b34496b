#include <gtest/gtest.h>

#include "LibraryRecords/SpeakerStoreFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"

namespace tandrel {
namespace {

class SpeakerProfiles : public testing::SpeakerStoreTest {
protected:
    std::optional<std::int64_t> ordinal(const std::string& id) {
        for (const auto& stored : store_.speakerProfiles()) {
            if (stored.id == id) {
                return stored.aliasOrdinal;
            }
        }
        ADD_FAILURE() << "no profile " << id;
        return std::nullopt;
    }
    long long nextOrdinal() { return count("SELECT next_ordinal FROM speaker_profile_alias_state"); }
};

TEST_F(SpeakerProfiles, OrdinalsAreHandedOutOnceInOrderOfFirstWrite) {
    for (const char* id : {"p1", "p2", "p3"}) {
        store_.upsertSpeakerProfile(profile(id));
    }
    EXPECT_EQ(ordinal("p1"), 0);
    EXPECT_EQ(ordinal("p2"), 1);
    EXPECT_EQ(ordinal("p3"), 2);
    EXPECT_EQ(nextOrdinal(), 3);

    auto renamed = profile("p2", "Ada");
    renamed.aliasOrdinal = 40;  // ignored
    store_.upsertSpeakerProfile(renamed);
    EXPECT_EQ(ordinal("p2"), 1);

    store_.deleteSpeakerProfile("p3");
    store_.upsertSpeakerProfile(profile("p4"));
    EXPECT_EQ(ordinal("p4"), 3);  // 2 is retired with p3
    EXPECT_EQ(nextOrdinal(), 4);
}

TEST_F(SpeakerProfiles, OwnerProfilesHoldNoOrdinalAndGetAFreshOneWhenTheyStopBeingOwner) {
    store_.upsertSpeakerProfile(profile("p1"));
    store_.upsertSpeakerProfile(profile("p1", std::nullopt, true));
    EXPECT_EQ(ordinal("p1"), std::nullopt);
    store_.upsertSpeakerProfile(profile("owner", "Me", true));
    EXPECT_EQ(nextOrdinal(), 1);
    store_.upsertSpeakerProfile(profile("p1"));
    EXPECT_EQ(ordinal("p1"), 1);
}

TEST_F(SpeakerProfiles, UpsertKeepsCreationTimeAndAFailedUpsertConsumesNoOrdinal) {
    store_.upsertSpeakerProfile(profile("p1"));
    run("UPDATE speaker_profiles SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    auto changed = profile("p1", "Ada");
    changed.embeddingDim = 192;
    changed.updateCount = 7;
    store_.upsertSpeakerProfile(changed);
    const auto stored = store_.speakerProfiles().at(0);
    EXPECT_EQ(stored.createdAt, "2020-01-01 00:00:00");
    EXPECT_NE(stored.updatedAt, "2020-01-01 00:00:00");
    EXPECT_EQ(stored.name, "Ada");
    EXPECT_EQ(stored.embeddingDim, 192);
    EXPECT_EQ(stored.updateCount, 7);

    run("CREATE TRIGGER refuse BEFORE INSERT ON speaker_profiles BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store_.upsertSpeakerProfile(profile("p2")), LibraryError);
    EXPECT_EQ(nextOrdinal(), 1);
}

TEST_F(SpeakerProfiles, ABrokenAliasCounterRefusesOnlyAllocations) {
    store_.upsertSpeakerProfile(profile("p1"));
    run("DELETE FROM speaker_profile_alias_state");
    try {
        store_.upsertSpeakerProfile(profile("p2"));
        ADD_FAILURE() << "allocated without a counter";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.description(), "Unexpected SQLite result for speaker profile alias allocation: missing row.");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM speaker_profiles"), 1);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    store_.upsertSpeakerProfile(profile("owner", std::nullopt, true));

    run("INSERT INTO speaker_profile_alias_state VALUES (1, 9223372036854775807)");
    try {
        store_.upsertSpeakerProfile(profile("p2"));
        ADD_FAILURE() << "allocated past the counter's end";
    } catch (const DictationStoreReadinessError& error) {
        EXPECT_EQ(error.errorCase(), DictationStoreReadinessError::Case::invalidTable);
        EXPECT_STREQ(error.what(), "The database table speaker_profile_alias_state does not match the required contract.");
    }
}

TEST_F(SpeakerProfiles, ListingFailsWholeOnADamagedRowAndRenamingAnUnknownIdIsNoError) {
    store_.upsertSpeakerProfile(profile("p1"));
    store_.renameSpeakerProfile("p1", "Ada", "manual");
    store_.renameSpeakerProfile("nobody", "Bob", "manual");
    EXPECT_EQ(store_.speakerProfiles().at(0).name, "Ada");
    EXPECT_EQ(store_.speakerProfiles().at(0).source, "manual");
    store_.renameSpeakerProfile("p1", std::nullopt, "manual");
    EXPECT_EQ(store_.speakerProfiles().at(0).name, std::nullopt);

    run("UPDATE speaker_profiles SET created_at = NULL");
    EXPECT_THROW(store_.speakerProfiles(), LibraryError);
}

TEST_F(SpeakerProfiles, MeetingSpeakersAreReplacedWholeOrNotAtAll) {
    addMeeting(1);
    store_.upsertSpeakerProfile(profile("p1"));
    store_.replaceMeetingSpeakers(1, {speaker(99, "S9", "p1", 2), speaker(99, "S10", std::nullopt, 1)});
    auto speakers = store_.meetingSpeakers(1);
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers[0].clusterKey, "S10");  // byte order
    EXPECT_EQ(speakers[0].meetingID, 1);
    EXPECT_EQ(speakers[1], speaker(1, "S9", "p1", 2));

    EXPECT_THROW(store_.replaceMeetingSpeakers(1, {speaker(1, "A", std::nullopt, 1), speaker(1, "A", std::nullopt, 2)}),
                 LibraryError);
    EXPECT_THROW(store_.replaceMeetingSpeakers(1, {speaker(1, "A", "no-such-profile", 1)}), LibraryError);
    EXPECT_EQ(store_.meetingSpeakers(1).size(), 2u);

    store_.setMeetingSpeakerDisplay(1, "S9", "Ada", std::nullopt);
    EXPECT_EQ(store_.meetingSpeakers(1)[1].displayLabel, "Ada");
    EXPECT_EQ(store_.meetingSpeakers(1)[1].profileID, std::nullopt);

    store_.replaceMeetingSpeakers(1, {});
    EXPECT_TRUE(store_.meetingSpeakers(1).empty());
}

TEST_F(SpeakerProfiles, ActiveSpeakerEventsUseTheOperationsMeeting) {
    addMeeting(1);
    store_.replaceActiveSpeakerEvents(1, {{42, 1, 3.5, "Bob"}, {42, 0, 1.0, "Ada"}});
    EXPECT_EQ(store_.activeSpeakerEvents(1),
              (std::vector<ActiveSpeakerEventRecord>{{1, 0, 1.0, "Ada"}, {1, 1, 3.5, "Bob"}}));
    EXPECT_THROW(store_.replaceActiveSpeakerEvents(1, {{1, 0, 1.0, "A"}, {1, 0, 2.0, "B"}}), LibraryError);
    EXPECT_EQ(store_.activeSpeakerEvents(1).size(), 2u);
}

TEST_F(SpeakerProfiles, TranscriptRewriteStoresBothTextsOrReportsTheMissingMeeting) {
    addMeeting(1, "2025-05-01T10:00:00Z", ", cleaned_transcript", ", 'old'");
    store_.rewriteMeetingTranscripts(1, "[00:01] Ada: hi", std::nullopt);
    EXPECT_EQ(text("SELECT raw_transcript || '|' || COALESCE(cleaned_transcript, 'NULL') || '|' || title FROM meetings"),
              "[00:01] Ada: hi|NULL|Meeting 1");
    try {
        store_.rewriteMeetingTranscripts(2, "x", "y");
        ADD_FAILURE() << "rewrote a missing meeting";
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error, DictationStoreError::meetingNotFound(2));
        EXPECT_STREQ(error.what(), "Meeting 2 no longer exists.");
    }
}

}  // namespace
}  // namespace tandrel
