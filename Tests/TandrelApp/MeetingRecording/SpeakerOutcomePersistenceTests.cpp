#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "MeetingRecording/CompletedMeetingPersistenceTestSupport.hpp"
#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

double norm(const std::vector<float>& v) {
    double sum = 0;
    for (const float x : v) sum += double(x) * x;
    return std::sqrt(sum);
}

class SpeakerOutcomePersistence : public CompletedMeetingPersistenceTest {
protected:
    SpeakerOutcomePersistence() {
        recorded_.config.speakerIdentificationEnabled = true;
        MeetingWriteValues values;
        values.title = "Sync";
        values.startTime = kMeetingStart;
        values.endTime = kMeetingStart;
        meetingID_ = library_.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    }

    static MeetingSpeakerOutcome outcome(std::string key, std::string label) {
        MeetingSpeakerOutcome value;
        value.clusterKey = std::move(key);
        value.displayLabel = std::move(label);
        value.speechSeconds = 12;
        return value;
    }
    std::optional<SpeakerProfileRecord> profile(const std::string& id) {
        for (const SpeakerProfileRecord& record : library_.speakerProfiles()) {
            if (record.id == id) return record;
        }
        return std::nullopt;
    }
    void persist(const std::vector<MeetingSpeakerOutcome>& speakers, std::optional<std::vector<float>> owner,
                 bool allowed = true) {
        persistence_->persistSpeakerOutcomes(meetingID_, speakers, owner, 30, allowed);
    }
    std::int64_t meetingID_ = 0;
};

TEST_F(SpeakerOutcomePersistence, WithoutConsentNoVoiceReachesAProfile) {
    MeetingSpeakerOutcome guest = outcome("sys:0", "Speaker 1");
    guest.embedding = std::vector<float>{1, 0, 0};
    guest.isNewProfileCandidate = true;
    guest.suggestedName = "Ada";
    for (const auto& [allowed, settingOn] : {std::pair{false, true}, std::pair{true, false}}) {
        recorded_.config.speakerIdentificationEnabled = settingOn;
        persist({guest}, std::vector<float>{0, 3, 4}, allowed);
        EXPECT_TRUE(library_.speakerProfiles().empty());
        const auto rows = library_.meetingSpeakers(meetingID_);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].profileID);
        EXPECT_FALSE(rows[0].embeddingBase64);
        EXPECT_EQ(rows[0].suggestedName, "Ada");
    }
}

TEST_F(SpeakerOutcomePersistence, OwnerIsEnrolledThenRefined) {
    persist({outcome("mic:owner", "Mic cluster")}, std::vector<float>{0, 3, 4});
    SpeakerProfileRecord owner = *profile("owner");
    EXPECT_TRUE(owner.isOwner);
    EXPECT_EQ(owner.source, "owner");
    EXPECT_EQ(owner.updateCount, 1);
    EXPECT_EQ(owner.durationSeconds, 30);
    const std::vector<float> enrolled = *SpeakerEmbeddingCodec::decode(owner.embeddingBase64);
    EXPECT_NEAR(norm(enrolled), 1.0, 1e-6);
    // The diarized cluster holds "mic:owner": the synthetic "You" row takes the next key.
    const auto rows = library_.meetingSpeakers(meetingID_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].clusterKey, "mic:owner:2");
    EXPECT_EQ(rows[1].displayLabel, "You");
    EXPECT_EQ(rows[1].profileID, "owner");

    persist({}, std::vector<float>{1, 0, 0});
    owner = *profile("owner");
    EXPECT_EQ(owner.updateCount, 2);
    EXPECT_EQ(owner.durationSeconds, 60);
    const std::vector<float> expected = SpeakerIdentityResolver::blend(enrolled, {1, 0, 0}, 0.9f);
    EXPECT_EQ(*SpeakerEmbeddingCodec::decode(owner.embeddingBase64), expected);
    EXPECT_EQ(library_.meetingSpeakers(meetingID_).size(), 1u);
}

TEST_F(SpeakerOutcomePersistence, OwnerWithUnreadableVoiceKeepsItsProfile) {
    library_.upsertSpeakerProfile({"owner", "Grace", true, "not base64!", 3, 90, 7, "owner", "", "", std::nullopt});
    persist({}, std::vector<float>{0, 3, 4});
    const SpeakerProfileRecord owner = *profile("owner");
    EXPECT_EQ(owner.name, "Grace");
    EXPECT_EQ(owner.durationSeconds, 90);
    EXPECT_EQ(owner.updateCount, 7);
    EXPECT_EQ(*SpeakerEmbeddingCodec::decode(owner.embeddingBase64), SpeakerIdentityResolver::l2Normalized({0, 3, 4}));
    EXPECT_EQ(owner.embeddingDim, 3);
}

TEST_F(SpeakerOutcomePersistence, UpdateCountAtItsLimitStaysThere) {
    constexpr std::int32_t limit = std::numeric_limits<std::int32_t>::max();
    library_.upsertSpeakerProfile(
        {"owner", std::nullopt, true, SpeakerEmbeddingCodec::encode({1, 0}), 2, 10, limit, "owner", "", "", std::nullopt});
    persist({}, std::vector<float>{0, 1});
    const SpeakerProfileRecord owner = *profile("owner");
    EXPECT_EQ(owner.updateCount, limit);
    EXPECT_EQ(owner.durationSeconds, 40);
}

TEST_F(SpeakerOutcomePersistence, MatchesRefineCandidatesCreateBleedWithoutOwnerDrops) {
    library_.upsertSpeakerProfile(
        {"guest-a", "Ada", false, SpeakerEmbeddingCodec::encode({1, 0}), 2, 5, 1, "auto", "", "", std::nullopt});
    MeetingSpeakerOutcome matched = outcome("sys:0", "Ada");
    matched.matchedProfileID = "guest-a";
    matched.similarity = 0.8;
    matched.embedding = std::vector<float>{0, 1, 0};  // another dimension: the stored voice stays
    MeetingSpeakerOutcome candidate = outcome("sys:1", "Speaker 2");
    candidate.isNewProfileCandidate = true;
    candidate.embedding = std::vector<float>{0, 2};
    MeetingSpeakerOutcome bleed = outcome("sys:2", "You");
    bleed.matchedProfileID = "owner";
    bleed.isOwnerBleed = true;
    persist({matched, candidate, bleed}, std::nullopt);

    const SpeakerProfileRecord ada = *profile("guest-a");
    EXPECT_EQ(*SpeakerEmbeddingCodec::decode(ada.embeddingBase64), (std::vector<float>{1, 0}));
    EXPECT_EQ(ada.durationSeconds, 17);
    EXPECT_EQ(ada.updateCount, 2);
    EXPECT_EQ(ada.name, "Ada");

    const auto rows = library_.meetingSpeakers(meetingID_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].profileID, "guest-a");
    EXPECT_EQ(rows[0].similarity, 0.8);
    ASSERT_TRUE(rows[1].profileID);
    const SpeakerProfileRecord created = *profile(*rows[1].profileID);
    EXPECT_EQ(created.source, "auto");
    EXPECT_FALSE(created.isOwner);
    EXPECT_TRUE(UUID::fromText(created.id));
    EXPECT_EQ(*SpeakerEmbeddingCodec::decode(created.embeddingBase64), (std::vector<float>{0, 2}));
    EXPECT_FALSE(rows[2].profileID);
}

TEST_F(SpeakerOutcomePersistence, ClipsReplaceOnlyClearlyShorterMeetingSamples) {
    for (const char* id : {"p-meeting", "p-user", "p-none"}) {
        library_.upsertSpeakerProfile({id, std::nullopt, false, SpeakerEmbeddingCodec::encode({1, 0}), 2, 5, 1, "auto", "",
                                       "", std::nullopt});
    }
    library_.upsertSpeakerSample({"p-meeting", "/old/meeting.wav", meetingID_, 0.0, 4.0, 4.0, ""});
    library_.upsertSpeakerSample({"p-user", "/old/user.wav", std::nullopt, std::nullopt, std::nullopt, 2.0, ""});
    std::vector<MeetingSpeakerRecord> rows;
    for (const auto& [key, profileID] : {std::pair{"sys:0", "p-meeting"}, std::pair{"sys:1", "p-user"}, std::pair{"sys:2", "p-none"}}) {
        rows.push_back({meetingID_, key, key, std::string(profileID), std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt});
    }
    library_.replaceMeetingSpeakers(meetingID_, rows);

    const auto clipFor = [&](const std::string& key, double cleanRun) {
        const fs::path file = writeSource("clip-" + key + "-" + std::to_string(cleanRun) + ".wav", wav(4));
        return AutoSpeakerSampleClip{key, file.string(), 3.0, cleanRun, 10, 13};
    };
    MeetingSessionResult result = resultFor(nullptr);
    result.speakerIdentityPersistenceAllowed = true;
    result.speakerSampleClips = {clipFor("sys:0", 4.9), clipFor("sys:1", 30), clipFor("sys:2", 1), clipFor("sys:9", 9)};
    persistence_->adoptAutoSpeakerSampleClips(result, meetingID_);
    EXPECT_EQ(library_.speakerSample("p-meeting")->audioPath, "/old/meeting.wav");
    EXPECT_EQ(library_.speakerSample("p-user")->audioPath, "/old/user.wav");
    const SpeakerSampleRecord adopted = *library_.speakerSample("p-none");
    EXPECT_EQ(adopted.audioPath, speakerSamples() + "/p-none.wav");
    EXPECT_EQ(adopted.sourceMeetingID, meetingID_);
    EXPECT_EQ(adopted.startSeconds, 10);
    EXPECT_TRUE(fs::exists(adopted.audioPath));
    for (const AutoSpeakerSampleClip& clip : result.speakerSampleClips) {
        EXPECT_FALSE(fs::exists(clip.tempAudioPath)) << clip.clusterKey;
    }

    result.speakerSampleClips = {clipFor("sys:0", 5.0)};
    persistence_->adoptAutoSpeakerSampleClips(result, meetingID_);
    EXPECT_EQ(library_.speakerSample("p-meeting")->audioPath, speakerSamples() + "/p-meeting.wav");

    // Without consent every clip is thrown away.
    result.speakerIdentityPersistenceAllowed = false;
    result.speakerSampleClips = {clipFor("sys:2", 60)};
    persistence_->adoptAutoSpeakerSampleClips(result, meetingID_);
    EXPECT_FALSE(fs::exists(result.speakerSampleClips[0].tempAudioPath));
    EXPECT_EQ(library_.speakerSample("p-none")->seconds, 3.0);
}

TEST_F(SpeakerOutcomePersistence, SpeakersIdentifiedCountsDistinctLabelsAndNames) {
    MeetingSessionResult result = resultFor(nullptr);
    result.speakers = {outcome("mic:0", "You"), outcome("sys:0", "Others"), outcome("sys:1", "Speaker 1"),
                       outcome("sys:2", "Speaker 1")};
    persistence_->publishSpeakersIdentified(result, meetingID_);
    result.speakers.clear();
    persistence_->publishSpeakersIdentified(result, meetingID_);
    const auto events = recorded_.eventsOf<LocalAPILifecycleEvent::SpeakersIdentified>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].speakerCount, 3);
    EXPECT_EQ(events[0].named, 1);
}

TEST_F(SpeakerOutcomePersistence, ActiveSpeakerEventsAreStoredInOrder) {
    persistence_->persistActiveSpeakerEvents(meetingID_, {{1.5, "Ada"}, {4.0, "Grace"}});
    const auto stored = library_.activeSpeakerEvents(meetingID_);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], (ActiveSpeakerEventRecord{meetingID_, 1, 4.0, "Grace"}));
}

}  // namespace
}  // namespace tandrel::testing
