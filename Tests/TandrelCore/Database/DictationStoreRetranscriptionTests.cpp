#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class MeetingRetranscriptionWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_.prepareForUse();
        MeetingWriteValues values;
        values.title = "Review";
        values.startTime = *parseISO8601("2025-05-01T10:00:00Z");
        values.endTime = *parseISO8601("2025-05-01T10:30:00Z");
        values.rawTranscript = "[00:01] Ana: hello";
        values.formattedNotes = "old notes";
        id_ = store_.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
        store_.updateMeetingManualNotes(id_, "two words");
        store_.updateCleanedTranscript(id_, "cleaned");
    }

    void addSpeakers() {
        store_.withDatabase([&](sqlite3* db) {
            DictationStore::execute(db, "INSERT INTO meeting_speakers (meeting_id, cluster_key, display_label) VALUES (" +
                                            std::to_string(id_) + ", 'b', 'Speaker 2'), (" + std::to_string(id_) +
                                            ", 'a', 'Ana')");
        });
    }

    const MeetingRetranscriptionWrite write_{"[00:01] Speaker 1: hello again", "# New notes",
                                             {"standup", "Standup", MeetingTemplateKind::builtin, "prompt"}};
    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
    std::int64_t id_ = 0;
};

TEST_F(MeetingRetranscriptionWriteTest, StoresTheCallbacksTranscriptAgainstTheCurrentOne) {
    addSpeakers();
    store_.updateMeetingTranscript(id_, "[00:01] Ana: edited meanwhile");
    MeetingRetranscriptionWriteSnapshot seen;
    const int result = store_.updateMeetingRetranscription(
        id_, write_, [&](const MeetingRetranscriptionWriteSnapshot& snapshot, const std::string& candidate) {
            seen = snapshot;
            EXPECT_EQ(candidate, "[00:01] Speaker 1: hello again");
            return std::make_pair(std::string("[00:01] Ana: hello again"), 42);
        });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen, (MeetingRetranscriptionWriteSnapshot{"[00:01] Ana: edited meanwhile", {"Ana", "Speaker 2"}}));
    const auto meeting = store_.meeting(id_);
    EXPECT_EQ(meeting->rawTranscript, "[00:01] Ana: hello again");
    EXPECT_EQ(meeting->formattedNotes, "# New notes");
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->cleanedTranscript, std::nullopt);
    EXPECT_EQ(meeting->selectedTemplateID, "standup");
    EXPECT_EQ(meeting->wordCount, 4 + 2);
}

TEST_F(MeetingRetranscriptionWriteTest, AFailingCallbackChangesNothing) {
    EXPECT_THROW(store_.updateMeetingRetranscription(
                     id_, write_,
                     [](const MeetingRetranscriptionWriteSnapshot& snapshot, const std::string&) -> std::pair<std::string, int> {
                         EXPECT_TRUE(snapshot.speakerDisplayLabels.empty());
                         throw std::runtime_error("names cannot be carried over");
                     }),
                 std::runtime_error);
    const auto meeting = store_.meeting(id_);
    EXPECT_EQ(meeting->rawTranscript, "[00:01] Ana: hello");
    EXPECT_EQ(meeting->formattedNotes, "old notes");
    EXPECT_EQ(meeting->cleanedTranscript, "cleaned");
}

TEST_F(MeetingRetranscriptionWriteTest, AMissingMeetingNeverReachesTheCallback) {
    bool called = false;
    EXPECT_THROW(store_.updateMeetingRetranscription(id_ + 1, write_,
                                                     [&](const MeetingRetranscriptionWriteSnapshot&, const std::string&) {
                                                         called = true;
                                                         return std::make_pair(std::string(), 0);
                                                     }),
                 DictationStoreError);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tandrel
