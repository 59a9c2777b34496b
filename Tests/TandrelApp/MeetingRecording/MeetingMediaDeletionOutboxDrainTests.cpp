#include <gtest/gtest.h>

#include "MeetingRecording/CompletedMeetingPersistenceTestSupport.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

class MeetingMediaDeletionOutboxDrainTest : public CompletedMeetingPersistenceTest {
protected:
    bool drain(const MeetingMediaDeletionFileOperations& operations = {}) {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
        const MeetingMediaDeletionOutboxDrain outbox(
            {library_, [this] { return store(); }, [this] { return recorded_.voiceNotePaths; }});
        return outbox.drainAssumingRecoveryLeaseHeld(operations);
    }
    std::string retired(const std::string& name) { return writeSource(name, wav(3)).string(); }
};

TEST_F(MeetingMediaDeletionOutboxDrainTest, EmptyOutboxIsDrained) { EXPECT_TRUE(drain()); }

TEST_F(MeetingMediaDeletionOutboxDrainTest, ProtectedEntryWaitsWithoutHoldingUpTheOthers) {
    // The oldest entry is a voice note still waiting for recovery.
    const std::string voiceNote = retired("voice-note.wav");
    enqueueDeletion({voiceNote});
    const std::string first = retired("a.wav");
    const std::string second = retired("b.wav");
    enqueueDeletion({first, second});
    recorded_.voiceNotePaths = {voiceNote};

    EXPECT_FALSE(drain());
    EXPECT_TRUE(fs::exists(voiceNote));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(library_.pendingMeetingMediaDeletionPaths(), std::set<std::string>{voiceNote});

    recorded_.voiceNotePaths.clear();
    EXPECT_TRUE(drain());
    EXPECT_FALSE(fs::exists(voiceNote));
}

TEST_F(MeetingMediaDeletionOutboxDrainTest, StopManifestProtectsItsSources) {
    const fs::path mic = writeSource("armed-mic.wav", wav(4));
    store().arm(kJobID, kSessionID, kMeetingID, MeetingRecordingSavePolicy::prompt,
                snapshot({{MeetingStopMediaRole::rawMic, mic}}), std::nullopt);
    enqueueDeletion({mic.string()});
    EXPECT_FALSE(drain());
    EXPECT_TRUE(fs::exists(mic));
}

TEST_F(MeetingMediaDeletionOutboxDrainTest, FailingHookLeavesTheEntryClaimed) {
    const std::string file = retired("hooked.wav");
    enqueueDeletion({file});
    MeetingMediaDeletionFileOperations operations;
    operations.boundaryHook = [](const MeetingMediaDeletionBoundary& boundary) {
        if (boundary.kind == MeetingMediaDeletionBoundary::Kind::afterUnlink) {
            throw std::runtime_error("stopped after unlink");
        }
    };
    EXPECT_THROW(drain(operations), std::runtime_error);
    EXPECT_FALSE(fs::exists(file));
    const auto entries = library_.meetingMediaDeletionOutboxEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, MeetingMediaDeletionOutboxState::claimed);
    EXPECT_EQ(entries[0].attemptCount, 1);
}

TEST(RetainedExternalMeetingMediaSupportDirectories, OnlyAnotherInstallationKeepsTheDefaultOne) {
    const fs::path product = MeetingStopMediaDurabilityStore::standardized(AppPaths::defaultSupportDirectoryURL("Velloro"));
    EXPECT_TRUE(MeetingMediaDeletionOutboxDrain::retainedExternalMeetingMediaSupportDirectories(product / ".").empty());
    EXPECT_EQ(MeetingMediaDeletionOutboxDrain::retainedExternalMeetingMediaSupportDirectories("/srv/other-support"),
              std::set<fs::path>{product});
}

}  // namespace
}  // namespace tandrel::testing
