#include <gtest/gtest.h>

#include "MeetingRecording/CompletedMeetingPersistenceTestSupport.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

// Meetings saved without a stop job: the audio is promoted into the recovery folder, the row is
// written, and the recording is attached or released.
class DirectMeetingPersistence : public CompletedMeetingPersistenceTest {
protected:
    struct Sources {
        fs::path mic, system, retained;
    };
    Sources writeSources(const std::string& prefix) {
        return {writeSource(prefix + "-mic.wav", wav(6)), writeSource(prefix + "-system.wav", wav(5, 's')),
                writeSource(prefix + "-merged.wav", wav(7, 'm'))};
    }
    MeetingSessionResult directResult(const Sources& sources) {
        MeetingSessionResult result = resultFor(nullptr);
        result.rawMicRecordingURL = sources.mic;
        result.systemRecordingURL = sources.system;
        result.retainedRecordingURL = sources.retained;
        return result;
    }
    static bool anyExists(const Sources& sources) {
        return fs::exists(sources.mic) || fs::exists(sources.system) || fs::exists(sources.retained);
    }
    fs::path recovery() const { return support() / "meeting-recovery"; }
    std::size_t recoveryWavCount() const {
        std::size_t count = 0;
        if (fs::exists(recovery())) {
            for (const auto& entry : fs::recursive_directory_iterator(recovery())) {
                count += entry.path().extension() == ".wav";
            }
        }
        return count;
    }
};

TEST_F(DirectMeetingPersistence, LiveRowIsCompletedAndItsAudioReleasedAndDeleted) {
    const std::int64_t id = liveProcessingMeeting();
    const Sources sources = writeSources("live");
    const CompletedMeetingPersistenceResult persisted =
        run(persistence_->persistCompletedMeetingResultAndDispatchHook(directResult(sources), id, false, std::nullopt));
    EXPECT_EQ(persisted.meetingID, id);
    EXPECT_FALSE(persisted.recordingError);

    const MeetingRecord meeting = *library_.meeting(id);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.title, "Roadmap review");
    EXPECT_FALSE(meeting.micAudioPath);
    EXPECT_FALSE(meeting.systemAudioPath);
    EXPECT_FALSE(meeting.savedRecordingPath);
    // Released and drained: the temporary sources and the recovery copies are gone.
    EXPECT_FALSE(anyExists(sources));
    EXPECT_EQ(recoveryWavCount(), 0u);
    EXPECT_TRUE(library_.pendingMeetingMediaDeletionPaths().empty());
    EXPECT_EQ(recorded_.eventsOf<LocalAPILifecycleEvent::NotesReady>().at(0).title, "Roadmap review");
    EXPECT_EQ(recorded_.hooks.size(), 1u);
}

TEST_F(DirectMeetingPersistence, SavedRecordingIsCopiedUnderAFreeName) {
    const std::int64_t id = liveProcessingMeeting();
    const Sources sources = writeSources("saved");
    const MeetingSessionResult result = directResult(sources);
    const fs::path folder = support() / "meeting-recordings";
    fs::create_directories(folder);
    const fs::path taken = folder / (MeetingRecordingWriter::fileNamePrefix(result.startTime, result.title) + ".wav");
    writeTextFile(taken, "someone else's");

    const CompletedMeetingPersistenceResult persisted = persistence_->persistCompletedMeetingResult(result, id, true, std::nullopt);
    EXPECT_FALSE(persisted.recordingError);
    const std::optional<std::string> saved = library_.meeting(id)->savedRecordingPath;
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::path(*saved).parent_path(), folder);
    EXPECT_NE(fs::path(*saved), taken);
    EXPECT_EQ(readTextFile(*saved), wav(7, 'm'));
    EXPECT_EQ(readTextFile(taken), "someone else's");
    EXPECT_FALSE(anyExists(sources));
    EXPECT_EQ(recoveryWavCount(), 0u);
}

TEST_F(DirectMeetingPersistence, MeetingWithoutLiveRowIsInsertedWithoutTouchingLiveCaches) {
    const Sources sources = writeSources("pending");
    MeetingSessionResult result = directResult(sources);
    result.formattedNotes.clear();
    const CompletedMeetingPersistenceResult persisted =
        run(persistence_->persistCompletedMeetingResultAndDispatchHook(result, std::nullopt, false, std::nullopt));
    const MeetingRecord meeting = *library_.meeting(persisted.meetingID);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.title, "Roadmap review");
    EXPECT_TRUE(recorded_.forgottenTitles.empty());
    // No notes: the hook runs, but nothing announces notes.
    EXPECT_EQ(recorded_.hooks.size(), 1u);
    EXPECT_TRUE(recorded_.eventsOf<LocalAPILifecycleEvent::NotesReady>().empty());
    EXPECT_FALSE(anyExists(sources));
}

TEST_F(DirectMeetingPersistence, FailedAttachmentKeepsTheRecoveryMediaOnTheMeeting) {
    recorded_.config.meetingRecordingSavePolicy = MeetingRecordingSavePolicy::always;
    const std::int64_t id = liveProcessingMeeting();
    const Sources sources = writeSources("failed");
    MeetingSessionResult result = directResult(sources);
    result.retainedRecordingError = std::make_exception_ptr(Error("test", 2, "The merged recording broke."));
    const CompletedMeetingPersistenceResult persisted =
        persistence_->persistCompletedMeetingResult(result, id, std::nullopt, std::nullopt);
    ASSERT_TRUE(persisted.recordingError);
    EXPECT_EQ(persisted.recordingError->description(),
              "The meeting finished transcribing, but the recording could not be saved. The merged recording broke.");
    const MeetingRecord meeting = *library_.meeting(id);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    ASSERT_TRUE(meeting.micAudioPath);
    EXPECT_TRUE(fs::exists(*meeting.micAudioPath));
    EXPECT_EQ(fs::path(*meeting.micAudioPath).parent_path(), recovery() / std::to_string(id));
    EXPECT_FALSE(fs::exists(support() / "meeting-recordings"));
}

TEST_F(DirectMeetingPersistence, SavePolicyDecidesWhenNoDecisionWasTaken) {
    const struct {
        MeetingRecordingSavePolicy policy;
        bool retainedFailed;
        bool attached;
        bool reported;
    } cases[] = {
        {MeetingRecordingSavePolicy::always, false, true, false},
        {MeetingRecordingSavePolicy::prompt, false, false, false},
        {MeetingRecordingSavePolicy::prompt, true, false, true},
        {MeetingRecordingSavePolicy::never, true, false, false},
    };
    int index = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(index);
        recorded_.config.meetingRecordingSavePolicy = testCase.policy;
        const std::int64_t id = liveProcessingMeeting();
        MeetingSessionResult result = directResult(writeSources("policy-" + std::to_string(index++)));
        if (testCase.retainedFailed) {
            result.retainedRecordingError = std::make_exception_ptr(Error("test", 3, "broken"));
        }
        const auto persisted = persistence_->persistCompletedMeetingResult(result, id, std::nullopt, std::nullopt);
        EXPECT_EQ(persisted.recordingError.has_value(), testCase.reported);
        const std::optional<std::string> saved = library_.meeting(id)->savedRecordingPath;
        EXPECT_EQ(saved && fs::path(*saved).parent_path() == support() / "meeting-recordings", testCase.attached);
    }
}

TEST_F(DirectMeetingPersistence, UnverifiableSourceWritesNoRowAndRemovesTheCopies) {
    const std::int64_t id = liveProcessingMeeting();
    const Sources sources = writeSources("linked");
    const fs::path link = trusted() / "linked-mic-link.wav";
    fs::create_symlink(sources.mic, link);
    MeetingSessionResult result = directResult(sources);
    result.rawMicRecordingURL = link;
    EXPECT_ANY_THROW(persistence_->persistCompletedMeetingResult(result, id, false, std::nullopt));
    EXPECT_EQ(library_.meeting(id)->status, MeetingStatus::processing);
    EXPECT_EQ(recoveryWavCount(), 0u);
    EXPECT_TRUE(fs::exists(sources.system));
}

TEST_F(DirectMeetingPersistence, LibraryGoneBeforeTheWriteChangesNothing) {
    const std::int64_t id = liveProcessingMeeting();
    const Sources sources = writeSources("outage");
    recorded_.available = false;
    EXPECT_THROW(run(persistence_->persistCompletedMeetingResultAndDispatchHook(directResult(sources), id, false,
                                                                                std::nullopt)),
                 DatabaseUnavailableError);
    EXPECT_EQ(library_.meeting(id)->status, MeetingStatus::processing);
    EXPECT_TRUE(fs::exists(sources.mic));
    EXPECT_EQ(recoveryWavCount(), 0u);
    EXPECT_TRUE(recorded_.hooks.empty());
}

}  // namespace
}  // namespace tandrel::testing
