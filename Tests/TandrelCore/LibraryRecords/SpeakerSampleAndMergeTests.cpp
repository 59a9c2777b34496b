#include <gtest/gtest.h>

#include "LibraryRecords/SpeakerStoreFixture.hpp"

namespace tandrel {
namespace {

class SpeakerSamplesAndMerge : public testing::SpeakerStoreTest {
protected:
    void SetUp() override {
        SpeakerStoreTest::SetUp();
        addMeeting(1);
        addMeeting(2);
        store_.upsertSpeakerProfile(profile("A", "Ada"));
        store_.upsertSpeakerProfile(profile("B"));
    }
};

TEST_F(SpeakerSamplesAndMerge, ASampleIsReplacedInPlaceAndGoesWithItsProfileOrMeeting) {
    store_.upsertSpeakerSample({"A", "/clips/a1.wav", 1, 2.0, 4.0, 2.0, "ignored"});
    run("UPDATE speaker_samples SET created_at = '2020-01-01 00:00:00'");
    store_.upsertSpeakerSample({"A", "/clips/a2.wav", std::nullopt, std::nullopt, std::nullopt, 1.5, "ignored"});
    EXPECT_EQ(store_.speakerSample("A"), (SpeakerSampleRecord{"A", "/clips/a2.wav", std::nullopt, std::nullopt,
                                                              std::nullopt, 1.5, "2020-01-01 00:00:00"}));
    EXPECT_EQ(store_.speakerSample("B"), std::nullopt);
    EXPECT_THROW(store_.upsertSpeakerSample({"nobody", "/x.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""}),
                 LibraryError);

    store_.upsertSpeakerSample({"B", "/clips/b.wav", 2, 0.0, 1.0, 1.0, ""});
    run("DELETE FROM meetings WHERE id = 2");
    EXPECT_EQ(store_.speakerSample("B")->sourceMeetingID, std::nullopt);
    EXPECT_EQ(store_.speakerSamples().size(), 2u);
    run("DELETE FROM speaker_profiles WHERE id = 'B'");
    EXPECT_EQ(store_.speakerSample("B"), std::nullopt);
    store_.deleteSpeakerSample("A");
    store_.deleteSpeakerSample("A");
    EXPECT_TRUE(store_.speakerSamples().empty());
}

TEST_F(SpeakerSamplesAndMerge, AudioLinksPutTheLongestSpeechAndThenTheNewestMeetingFirst) {
    addMeeting(3, "2025-05-01T10:00:00Z", ", saved_recording_path", ", '/rec/3.m4a'");
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "A", 12)});
    store_.replaceMeetingSpeakers(2, {speaker(2, "S1", "A", 30)});
    store_.replaceMeetingSpeakers(3, {speaker(3, "S1", "A", 12), speaker(3, "S2", "B", 50)});
    const auto links = store_.speakerMeetingAudioLinks("A");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].meetingID, 2);
    EXPECT_EQ(links[1], (SpeakerMeetingAudioLink{3, "S1", 12, std::nullopt, std::nullopt, "/rec/3.m4a"}));
    EXPECT_EQ(links[2].meetingID, 1);
    EXPECT_TRUE(store_.speakerMeetingAudioLinks("nobody").empty());
}

TEST_F(SpeakerSamplesAndMerge, MergeRelinksSpeakersAndRetiresTheAbsorbedProfile) {
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "A", 10), speaker(1, "S2", "B", 5)});
    store_.upsertSpeakerSample({"A", "/clips/a.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""});
    store_.upsertSpeakerSample({"B", "/clips/b.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""});
    auto merged = profile("A", "Ada");
    merged.updateCount = 2;
    store_.mergeSpeakerProfiles("B", merged);

    const auto speakers = store_.meetingSpeakers(1);
    EXPECT_EQ(speakers[0].profileID, "A");
    EXPECT_EQ(speakers[1].profileID, "A");
    EXPECT_EQ(speakers[1].displayLabel, "Speaker S2");
    const auto profiles = store_.speakerProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].aliasOrdinal, 0);
    EXPECT_EQ(profiles[0].updateCount, 2);
    EXPECT_TRUE(store_.speakerSample("A"));
    EXPECT_FALSE(store_.speakerSample("B"));
    store_.upsertSpeakerProfile(profile("C"));
    EXPECT_EQ(count("SELECT alias_ordinal FROM speaker_profiles WHERE id = 'C'"), 2);  // B's 1 is never issued again

    EXPECT_THROW(store_.mergeSpeakerProfiles("A", merged), LibraryError);
    store_.mergeSpeakerProfiles("nobody", merged);
    EXPECT_EQ(store_.speakerProfiles().size(), 2u);
}

TEST_F(SpeakerSamplesAndMerge, AMergeThatFailsAtItsLastStatementChangesNothing) {
    store_.replaceMeetingSpeakers(1, {speaker(1, "S2", "B", 5)});
    store_.upsertSpeakerSample({"B", "/clips/b.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""});
    const auto before = store_.speakerProfiles();
    run("CREATE TRIGGER refuse BEFORE DELETE ON speaker_profiles BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        store_.mergeSpeakerProfiles("B", profile("A", "Merged"));
        ADD_FAILURE() << "the merge succeeded";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.sqliteCode(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(store_.meetingSpeakers(1)[0].profileID, "B");
    EXPECT_EQ(store_.speakerProfiles(), before);
    EXPECT_TRUE(store_.speakerSample("B"));
}

TEST_F(SpeakerSamplesAndMerge, AMergeIntoAnUnstoredSurvivorFailsOnItsSpeakersLink) {
    store_.replaceMeetingSpeakers(1, {speaker(1, "S2", "B", 5)});
    EXPECT_THROW(store_.mergeSpeakerProfiles("B", profile("Z")), LibraryError);
    EXPECT_EQ(store_.meetingSpeakers(1)[0].profileID, "B");
    EXPECT_EQ(store_.speakerProfiles().size(), 2u);
}

}  // namespace
}  // namespace tandrel
