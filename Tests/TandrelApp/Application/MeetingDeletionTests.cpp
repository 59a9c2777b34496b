#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/Application/MeetingDeletion.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

struct Alert {
    std::string title;
    std::string message;
    bool operator==(const Alert&) const = default;
};

void PrintTo(const Alert& alert, std::ostream* out) { *out << alert.title << " / " << alert.message; }

// A real library and real recording files in an owner-only support folder; the stop-job
// manifests and the outbox drain, owned by the recording coordinator, are stand-ins.
class MeetingDeletionTest : public ::testing::Test {
protected:
    MeetingDeletionTest()
    {
        for (const fs::path& owned : {support(), support() / "meeting-recordings", temporary(), other()}) {
            fs::create_directories(owned);
            ::chmod(owned.c_str(), 0700);
        }
        store.prepareForUse();
    }

    fs::path support() const { return root / "support"; }
    fs::path temporary() const { return root / "artifacts"; }
    fs::path other() const { return root / "other-support"; }

    std::int64_t insertMeetingRecordedAt(const fs::path& recording)
    {
        fs::create_directories(recording.parent_path());
        ::chmod(recording.parent_path().c_str(), 0700);
        std::ofstream(recording) << "meeting audio";
        MeetingWriteValues values{};
        values.title = "Weekly sync";
        values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
        values.endTime = *parseISO8601("2026-05-01T10:30:00Z");
        values.savedRecordingPath = recording.string();
        return store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    }

    MeetingDeletion deletion()
    {
        MeetingDeletion::Dependencies dependencies;
        dependencies.isTerminationAdmissionSealed = [this] { return sealed; };
        dependencies.requireLibraryMutation = [] { return true; };
        dependencies.canDeleteMeeting = [this](std::int64_t id) { return store.meeting(id).has_value(); };
        dependencies.supportDirectory = support();
        dependencies.temporaryRoot = temporary();
        dependencies.defaultRetainedExternalSupportDirectories = [this] { return MeetingDeletion::Paths{other()}; };
        dependencies.unfinishedManifestMeetingIDs = [this] { return unfinishedManifests; };
        dependencies.drainOutbox = [this](const MeetingMediaDeletionFileOperations&) { return outboxDrained; };
        dependencies.handleLibraryFailure = [](std::exception_ptr, DatabaseFailureContext) {};
        dependencies.isMeetingCaptureBusy = [this] { return captureBusy; };
        dependencies.presentAlert = [this](const std::string& title, const std::string& message) {
            alerts.push_back({title, message});
        };
        return MeetingDeletion(store, std::move(dependencies));
    }

    // What the recording coordinator's drain does with each entry: the real file side removes the
    // file only while its name still holds the captured one.
    void drainWithRealFiles()
    {
        const MeetingMediaDeletionOutboxFileStore files(support(), temporary());
        const auto now = std::chrono::system_clock::now();
        while (const auto entry = store.claimMeetingMediaDeletion("test-drain", now, 120)) {
            store.resolveClaimedMeetingMediaDeletion(entry->entryID, "test-drain", entry->attemptCount, {}, now,
                [&](const MeetingMediaDeletionOutboxEntry& claimed) { return files.resolve(claimed); });
        }
    }

    // An ordinary temporary folder, below /tmp as a rule.
    testing::TemporaryDirectory scratch;
    fs::path root = fs::canonical(scratch.path());
    DictationStore store{root / "support" / "recorder.db"};
    bool sealed = false;
    bool outboxDrained = true;
    bool captureBusy = false;
    std::set<std::int64_t> unfinishedManifests;
    std::vector<Alert> alerts;
};

TEST_F(MeetingDeletionTest, RefusalsSayWhatWasLeftUnchangedAndChangeNothing)
{
    const fs::path recording = support() / "meeting-recordings" / "1" / "meeting.wav";
    const std::int64_t id = insertMeetingRecordedAt(recording);
    const std::string finalizing =
        "This meeting's recordings are still being finalized. No library or recording files were changed. Try again after processing finishes.";

    unfinishedManifests = {id};
    EXPECT_FALSE(deletion().deleteMeeting(id));
    unfinishedManifests.clear();
    {
        const auto held = MeetingStopRecoveryLease::acquire(support());
        EXPECT_FALSE(deletion().deleteMeeting(id));
    }
    sealed = true;
    EXPECT_FALSE(deletion().deleteMeeting(id));  // quitting: a log line, no alert

    EXPECT_EQ(alerts, (std::vector<Alert>{{"Couldn't Delete Meeting", finalizing},
                          {"Couldn't Delete Meeting",
                              "Meeting recordings are still being finalized. No library or recording files were changed. Try again after processing finishes."}}));
    EXPECT_TRUE(store.meeting(id).has_value());
    EXPECT_TRUE(fs::exists(recording));
}

TEST_F(MeetingDeletionTest, ARecordingOfAnotherInstallationIsKeptAndTheAlertSaysSo)
{
    const fs::path recording = other() / "meeting-recordings" / "7" / "meeting.wav";
    const std::int64_t id = insertMeetingRecordedAt(recording);
    outboxDrained = false;
    EXPECT_TRUE(deletion().deleteMeeting(id));
    EXPECT_FALSE(store.meeting(id).has_value());
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_EQ(alerts, (std::vector<Alert>{{"Meeting Deleted; External Recording Retained",
                          "The meeting was removed from this library. A recording stored by another Velloro installation "
                          "was left untouched. Recording cleanup is still pending and will retry automatically."}}));
}

TEST_F(MeetingDeletionTest, AnOwnRecordingGoesToTheOutboxAndOnlyAPendingCleanupIsReported)
{
    const fs::path recording = support() / "meeting-recordings" / "3" / "meeting.wav";
    const std::int64_t id = insertMeetingRecordedAt(recording);
    EXPECT_TRUE(deletion().deleteMeeting(id));
    EXPECT_FALSE(store.meeting(id).has_value());
    EXPECT_EQ(store.pendingMeetingMediaDeletionPaths(), std::set<std::string>{recording.string()});
    EXPECT_TRUE(alerts.empty());

    const std::int64_t second = insertMeetingRecordedAt(support() / "meeting-recordings" / "4" / "meeting.wav");
    outboxDrained = false;
    EXPECT_TRUE(deletion().deleteMeeting(second));
    EXPECT_EQ(alerts, (std::vector<Alert>{{"Meeting Deleted; Recording Cleanup Incomplete",
                          "Recording cleanup is still pending and will retry automatically."}}));
}

TEST_F(MeetingDeletionTest, TheOutboxNamesTheRecordingWhereItIsAndTheDrainRemovesIt)
{
    const fs::path recording = support() / "meeting-recordings" / "8" / "meeting.wav";
    const std::int64_t id = insertMeetingRecordedAt(recording);
    ASSERT_TRUE(deletion().deleteMeeting(id));
    EXPECT_EQ(store.pendingMeetingMediaDeletionPaths(), std::set<std::string>{recording.string()});
    drainWithRealFiles();
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_TRUE(store.pendingMeetingMediaDeletionPaths().empty());
}

TEST_F(MeetingDeletionTest, ClearingTheHistoryWaitsForEveryCaptureAndStopJobThenKeepsOtherInstallationsRecordings)
{
    const fs::path own = support() / "meeting-recordings" / "5" / "meeting.wav";
    const fs::path external = other() / "meeting-recordings" / "6" / "meeting.wav";
    const std::int64_t first = insertMeetingRecordedAt(own);
    const std::int64_t second = insertMeetingRecordedAt(external);
    const std::string finalizing =
        "Meeting recordings are still being finalized. No library or recording files were changed. Try again after processing finishes.";

    captureBusy = true;
    EXPECT_FALSE(deletion().clearMeetingHistory());
    captureBusy = false;
    unfinishedManifests = {999};  // any unfinished stop job, of any meeting
    EXPECT_FALSE(deletion().clearMeetingHistory());
    EXPECT_EQ(alerts, (std::vector<Alert>{{"Couldn't Clear Meeting History",
                                               "A meeting is recording or still being processed. Please wait before clearing saved meetings."},
                          {"Couldn't Clear Meeting History", finalizing}}));
    EXPECT_TRUE(store.meeting(first) && store.meeting(second));

    unfinishedManifests.clear();
    alerts.clear();
    EXPECT_TRUE(deletion().clearMeetingHistory());
    EXPECT_FALSE(store.meeting(first) || store.meeting(second));
    EXPECT_EQ(store.pendingMeetingMediaDeletionPaths(), std::set<std::string>{own.string()});
    EXPECT_TRUE(fs::exists(external));
    EXPECT_EQ(alerts, (std::vector<Alert>{{"History Cleared; External Recordings Retained",
                          "Meeting history was cleared from this library. Recordings stored by another Velloro installation were left untouched."}}));
}

}  // namespace
}  // namespace tandrel
