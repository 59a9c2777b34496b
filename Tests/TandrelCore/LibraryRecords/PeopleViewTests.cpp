#include <gtest/gtest.h>

#include "LibraryRecords/SpeakerStoreFixture.hpp"

namespace tandrel {
namespace {

class PeopleView : public testing::SpeakerStoreTest {
protected:
    const SpeakerPersonSummary* person(const std::vector<SpeakerPersonSummary>& people, const std::string& id) {
        for (const auto& each : people) {
            if (each.id == id) {
                return &each;
            }
        }
        return nullptr;
    }
};

TEST_F(PeopleView, UnnamedProfilesNeedFiveSecondsOfSpeechInSomeMeeting) {
    addMeeting(1);
    const struct {
        const char* id;
        std::optional<std::string> name;
        double seconds;  // negative: no meeting speaker at all
        bool listed;
    } cases[] = {
        {"five", std::nullopt, 5.0, true},     {"almost", std::nullopt, 4.9, false},
        {"unheard", std::nullopt, -1, false},  {"blank-short", "   ", 3.0, false},
        {"blank-long", " \n ", 6.0, true},     {"named-unheard", "Zed", -1, true},
    };
    std::vector<MeetingSpeakerRecord> speakers;
    for (const auto& test : cases) {
        store_.upsertSpeakerProfile(profile(test.id, test.name));
        if (test.seconds >= 0) {
            speakers.push_back(speaker(1, test.id, test.id, test.seconds));
        }
    }
    store_.replaceMeetingSpeakers(1, speakers);
    const auto people = store_.speakerPeople();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        const SpeakerPersonSummary* found = person(people, test.id);
        ASSERT_EQ(found != nullptr, test.listed);
        if (found != nullptr && (!test.name || test.name->find_first_not_of(" \n") == std::string::npos)) {
            EXPECT_FALSE(found->hasName);
            EXPECT_EQ(found->name, std::nullopt);
            const auto ordinal = count(std::string("SELECT alias_ordinal FROM speaker_profiles WHERE id = '") + test.id + "'");
            EXPECT_EQ(found->placeholderLabel, "Speaker " + std::to_string(ordinal + 1));
        }
    }
    const SpeakerPersonSummary* named = person(people, "named-unheard");
    EXPECT_EQ(*named, (SpeakerPersonSummary{"named-unheard", "Zed", false, true, std::nullopt, 0, 0, std::nullopt,
                                            false, {}}));
    EXPECT_EQ(people.back().id, "named-unheard");  // never heard: after everyone heard
}

TEST_F(PeopleView, OrdersTheOwnerFirstThenByLatestMeetingAndSumsClustersPerMeeting) {
    addMeeting(1, "2025-05-01T10:00:00Z", ", selected_template_name, saved_recording_path, source",
               ", '  ', '   ', 'audio_import'");
    addMeeting(2, "2025-06-01T10:00:00Z", ", selected_template_name, saved_recording_path, duration_seconds",
               ", ' Standup ', '/rec/2.m4a', 90");
    store_.upsertSpeakerProfile(profile("owner", "Me", true));
    store_.upsertSpeakerProfile(profile("b-old", "bob"));
    store_.upsertSpeakerProfile(profile("a-new", "Ann"));
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "b-old", 4), speaker(1, "S2", "b-old", 3)});
    store_.replaceMeetingSpeakers(2, {speaker(2, "S1", "a-new", 8), speaker(2, "S2", "b-old", 1)});
    store_.upsertSpeakerSample({"a-new", "/clips/a.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""});

    const auto people = store_.speakerPeople();
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0].id, "owner");
    EXPECT_FALSE(people[0].hasName);
    EXPECT_EQ(people[0].placeholderLabel, std::nullopt);
    // Both heard last on 2025-06-01: the name decides, ignoring case.
    EXPECT_EQ(people[1].id, "a-new");
    EXPECT_TRUE(people[1].hasSample);
    EXPECT_EQ(people[2].id, "b-old");
    EXPECT_EQ(people[2].meetingCount, 2);
    EXPECT_DOUBLE_EQ(people[2].speechSeconds, 8);
    EXPECT_EQ(people[2].lastSeenAt, "2025-06-01T10:00:00Z");
    ASSERT_EQ(people[2].meetings.size(), 2u);
    EXPECT_EQ(people[2].meetings[0],
              (SpeakerPersonMeetingSummary{2, "Meeting 2", "2025-06-01T10:00:00Z", 90, "Standup", MeetingSource::meeting,
                                           true, 1}));
    EXPECT_EQ(people[2].meetings[1], (SpeakerPersonMeetingSummary{1, "Meeting 1", "2025-05-01T10:00:00Z", 0, "Auto",
                                                                  MeetingSource::audioImport, false, 7}));
}

TEST_F(PeopleView, DamagedProfilesOrMeetingsFailTheWholeList) {
    addMeeting(1);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "p1", 9)});
    run("UPDATE meetings SET source = 'elsewhere'");
    EXPECT_THROW(store_.speakerPeople(), LibraryError);
    run("UPDATE meetings SET source = 'meeting'; UPDATE speaker_profiles SET alias_ordinal = NULL");
    try {
        store_.speakerPeople();
        ADD_FAILURE() << "a profile without ordinal was listed";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
    }
}

TEST_F(PeopleView, SummariesListProfilesAndTheSpeakersOfManyMeetings) {
    addMeeting(1);
    addMeeting(2);
    addMeeting(3);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    store_.upsertSpeakerProfile(profile("owner", "Me", true));
    const auto summaries = store_.speakerProfileSummaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].id, "owner");
    EXPECT_EQ(summaries[1], (SpeakerProfileSummary{"p1", "Ada", false, 3.0, 1, "auto", summaries[1].updatedAt, 0}));

    store_.replaceMeetingSpeakers(3, {speaker(3, "S2", std::nullopt, 1), speaker(3, "S1", "p1", 1)});
    store_.replaceMeetingSpeakers(2, {speaker(2, "S1", std::nullopt, 1)});
    const auto byMeeting = store_.meetingSpeakerDisplaySummaries(std::vector<std::int64_t>{3, 1, 3});
    ASSERT_EQ(byMeeting.size(), 1u);
    EXPECT_EQ(byMeeting.at(3), (std::vector<MeetingSpeakerDisplaySummary>{{"S1", "Speaker S1", std::nullopt, std::nullopt},
                                                                           {"S2", "Speaker S2", std::nullopt, std::nullopt}}));
    EXPECT_EQ(store_.meetingSpeakerDisplaySummaries(3), byMeeting.at(3));
    EXPECT_TRUE(store_.meetingSpeakerDisplaySummaries(std::vector<std::int64_t>{}).empty());

    store_.setMeetingSpeakerDisplayLabel(3, "S1", "  Ada ");
    store_.setMeetingSpeakerDisplayLabel(3, "missing", "Nobody");
    EXPECT_EQ(store_.meetingSpeakers(3)[0].displayLabel, "  Ada ");
    EXPECT_EQ(store_.meetingSpeakers(3)[0].profileID, "p1");
}

TEST_F(PeopleView, DisplaySummariesOfMoreMeetingsThanSQLiteHasHostParameters) {
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33000) "
        "INSERT INTO meetings (id, title, start_time) SELECT i, 'm', '2025-01-01T00:00:00Z' FROM n; "
        "INSERT INTO meeting_speakers (meeting_id, cluster_key, display_label) SELECT id, 'S1', 'Ada' FROM meetings");
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 33000; ++id) {
        ids.push_back(id);
    }
    const auto summaries =
        store_.withDatabase([&](sqlite3* db) { return DictationStore::meetingSpeakerDisplaySummaries(ids, db); });
    EXPECT_EQ(summaries.size(), 33000u);
    EXPECT_EQ(summaries.at(32999).front().displayLabel, "Ada");
}

TEST_F(PeopleView, DeletingVoiceProfilesErasesEmbeddingsButKeepsLabels) {
    addMeeting(1);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    store_.upsertSpeakerProfile(profile("p2", "Bob"));
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "p1", 9), speaker(1, "S2", "p2", 9),
                                      speaker(1, "S3", std::nullopt, 9)});
    store_.upsertSpeakerSample({"p1", "/clips/a.wav", std::nullopt, std::nullopt, std::nullopt, 1, ""});

    store_.deleteSpeakerProfile("p1");
    store_.deleteSpeakerProfile("nobody");
    auto speakers = store_.meetingSpeakers(1);
    EXPECT_EQ(speakers[0].displayLabel, "Speaker S1");
    EXPECT_EQ(speakers[0].profileID, std::nullopt);
    EXPECT_EQ(speakers[0].embeddingBase64, std::nullopt);
    EXPECT_EQ(speakers[1].embeddingBase64, "AAAAAA==");
    EXPECT_TRUE(store_.speakerSamples().empty());

    run("CREATE TRIGGER refuse BEFORE DELETE ON speaker_profiles BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store_.deleteAllSpeakerProfiles(), LibraryError);
    EXPECT_EQ(store_.meetingSpeakers(1)[1].embeddingBase64, "AAAAAA==");
    run("DROP TRIGGER refuse");

    store_.deleteAllSpeakerProfiles();
    for (const auto& each : store_.meetingSpeakers(1)) {
        EXPECT_EQ(each.embeddingBase64, std::nullopt);
        EXPECT_EQ(each.profileID, std::nullopt);
        EXPECT_FALSE(each.displayLabel.empty());
    }
    EXPECT_TRUE(store_.speakerPeople().empty());
    EXPECT_TRUE(store_.speakerProfileSummaries().empty());
    EXPECT_EQ(count("SELECT next_ordinal FROM speaker_profile_alias_state"), 2);
}

}  // namespace
}  // namespace tandrel
