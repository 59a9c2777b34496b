#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "StopDurabilityFixture.hpp"
#include "Support/ForkedChild.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;

struct InjectedFault : std::runtime_error {
    InjectedFault() : std::runtime_error("injected") {}
};

class MeetingStopArmingTests : public testing::StopDurabilityFixture {
protected:
    MeetingStopArmingTests() {
        writeSource("mic.wav", "microphone samples");
        writeSource("system.wav", "system samples");
    }

    // The job folder holds exactly one valid armed manifest and no staging file.
    void expectOneArmedManifest() const {
        const MeetingStopMediaDurabilityStore durability = store();
        EXPECT_EQ(testing::directoryNames(jobDirectory()), std::set<std::string>{"stop-job-armed.json"});
        const MeetingStopManifest manifest = durability.loadManifest(jobDirectory() / "stop-job-armed.json", "armed");
        EXPECT_NO_THROW(durability.validateManifest(manifest, jobDirectory()));
    }
};

TEST_F(MeetingStopArmingTests, ArmingWritesTheArmedManifestOfTheSnapshot) {
    const MeetingStopMediaArming arming = armTwoSources(store());
    EXPECT_EQ(arming.directoryURL, jobDirectory());
    EXPECT_EQ(arming.targetURLs.size(), 5u);
    struct stat mic {};
    ::stat((trusted() / "mic.wav").c_str(), &mic);
    EXPECT_EQ(arming.sourceIdentities.at(Role::rawMic), (MeetingStopArmedSourceIdentity{mic.st_dev, mic.st_ino}));
    for (const fs::path& folder : {support() / "meeting-recovery", jobDirectory().parent_path(), jobDirectory()}) {
        EXPECT_EQ(testing::permissionBits(folder), 0700u) << folder;
    }
    const MeetingStopManifest manifest = store().loadManifest(arming.armedManifestURL, "armed");
    EXPECT_EQ(manifest.schemaVersion, 1);
    EXPECT_FALSE(manifest.endedAtMilliseconds);
    ASSERT_EQ(manifest.media.size(), 2u);
    EXPECT_EQ(manifest.media[0].role, "raw_mic");
    EXPECT_EQ(manifest.media[1].role, "system_audio");
    EXPECT_FALSE(manifest.media[0].byteCount);
    EXPECT_EQ(manifest.protectedPaths.size(), 7u) << "two sources and all five targets";
    EXPECT_TRUE(manifest.retiredArmedPaths.empty());
    EXPECT_EQ(manifest.meetingStartMilliseconds, 1'700'000'000'250);

    EXPECT_NO_THROW(armTwoSources(store())) << "the same arming again finds its own manifest";
    expectOneArmedManifest();
}

// The recording arms its stop job with the whole-meeting files as soon as it runs (its capture
// record); the stop's own arming takes its place while nothing past arming exists, and only then.
TEST_F(MeetingStopArmingTests, TheStopsArmingReplacesTheCaptureRecordOfItsOwnJobOnly) {
    const MeetingStopTranscriptionContext context{"whisper", "base.en", "en"};
    const auto armMicOnly = [&](const UUID& sessionID) {
        return store().arm(testing::kJobID, sessionID, testing::kMeetingID, MeetingRecordingSavePolicy::always,
                           snapshot({{Role::rawMic, trusted() / "mic.wav"}}), context);
    };
    static_cast<void>(armMicOnly(testing::kSessionID));
    const MeetingStopMediaArming stop = armTwoSources(store());
    expectOneArmedManifest();
    EXPECT_EQ(store().loadManifest(stop.armedManifestURL, "armed").media.size(), 2u) << "the stop's arming is on disk";

    expectFailure([&] { static_cast<void>(armMicOnly(UUID::random())); }, Failure::invalidManifest());
    testing::writeTextFile(jobDirectory() / "stop-job-intent.json", "{}");
    expectFailure([&] { static_cast<void>(armMicOnly(testing::kSessionID)); }, Failure::invalidManifest());
    EXPECT_EQ(store().loadManifest(stop.armedManifestURL, "armed").media.size(), 2u) << "a planned stop keeps its arming";
}

TEST_F(MeetingStopArmingTests, ArmingRefusesBadInputsBeforeCreatingTheJobFolders) {
    const std::vector<std::tuple<std::string, std::int64_t, MeetingStopArmingSnapshot, Failure>> cases{
        {"meeting id 0", 0, snapshot({{Role::rawMic, trusted() / "mic.wav"}}), Failure::invalidManifest()},
        {"no sources", testing::kMeetingID, snapshot({}), Failure::invalidManifest()},
        {"two roles, one file", testing::kMeetingID,
         snapshot({{Role::rawMic, trusted() / "mic.wav"}, {Role::retainedAudio, trusted() / "mic.wav"}}),
         Failure::invalidManifest()},
        {"source outside the root", testing::kMeetingID, snapshot({{Role::rawMic, support() / "mic.wav"}}),
         Failure::invalidPath()},
    };
    for (const auto& [name, meetingID, given, expected] : cases) {
        SCOPED_TRACE(name);
        expectFailure([&] {
            store().arm(testing::kJobID, testing::kSessionID, meetingID, MeetingRecordingSavePolicy::never, given,
                        std::nullopt);
        }, expected);
        EXPECT_FALSE(fs::exists(jobDirectory() / "stop-job-armed.json"));
    }
    EXPECT_TRUE(fs::exists(support() / "meeting-recovery")) << "the lease created the recovery root";
}

TEST_F(MeetingStopArmingTests, AFaultAtEachArmingBoundaryConvergesOnTheNextRun) {
    for (const Kind boundary : {Kind::afterDirectorySync, Kind::afterArmedManifestRename}) {
        fs::remove_all(support() / "meeting-recovery");
        const auto failing = store([boundary](const MeetingStopMediaFileBoundary& reached) {
            if (reached.kind == boundary) {
                throw InjectedFault();
            }
        });
        EXPECT_THROW(armTwoSources(failing), InjectedFault);
        EXPECT_NO_THROW(armTwoSources(store()));
        expectOneArmedManifest();
    }
}

TEST_F(MeetingStopArmingTests, AKilledArmingConvergesOnTheNextRunAtEveryStep) {
    // The child stops at its n-th file step; every stop point is killed and then re-armed.
    const std::vector<Kind> points{Kind::afterDirectorySync, Kind::afterArmedManifestRename};
    for (std::size_t stopAt = 1; stopAt <= points.size(); ++stopAt) {
        fs::remove_all(support() / "meeting-recovery");
        testing::ForkedChild child(
            [&](testing::ForkedChild::Steps& steps) {
                armTwoSources(store([&](const MeetingStopMediaFileBoundary&) { steps.checkpoint("boundary"); }));
            },
            static_cast<int>(stopAt));
        ASSERT_TRUE(child.nextReport().has_value());
        child.kill();
        EXPECT_NO_THROW(armTwoSources(store()));
        expectOneArmedManifest();
    }
    // A crash in the middle of writing the staging file leaves a torn one; arming repairs it.
    fs::remove_all(support() / "meeting-recovery");
    fs::create_directories(jobDirectory());
    for (const fs::path& folder : {support() / "meeting-recovery", jobDirectory().parent_path(), jobDirectory()}) {
        ::chmod(folder.c_str(), 0700);
    }
    const fs::path torn = jobDirectory() / ".stop-job-armed.json.publishing";
    testing::writeTextFile(torn, "{\"payload\":{\"jobID\":");
    ::chmod(torn.c_str(), 0600);
    EXPECT_NO_THROW(armTwoSources(store()));
    expectOneArmedManifest();
}

TEST_F(MeetingStopArmingTests, APotentialArmedOwnerIsAnArmedManifestOrItsStagingFile) {
    const MeetingStopMediaDurabilityStore durability = store();
    EXPECT_FALSE(durability.hasPotentialArmedOwner(testing::kJobID, testing::kMeetingID)) << "no meeting folder";
    const MeetingStopMediaArming arming = armTwoSources(durability);
    EXPECT_TRUE(durability.hasPotentialArmedOwner(testing::kJobID, testing::kMeetingID));
    fs::rename(arming.armedManifestURL, jobDirectory() / ".stop-job-armed.json.publishing");
    EXPECT_TRUE(durability.hasPotentialArmedOwner(testing::kJobID, testing::kMeetingID));
    fs::remove(jobDirectory() / ".stop-job-armed.json.publishing");
    EXPECT_FALSE(durability.hasPotentialArmedOwner(testing::kJobID, testing::kMeetingID));
    EXPECT_FALSE(durability.hasPotentialArmedOwner(*UUID::fromText("7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6"), testing::kMeetingID))
        << "no job folder";
    const MeetingStopRecoveryLease held = MeetingStopRecoveryLease::acquire(support());
    expectFailure([&] { durability.hasPotentialArmedOwner(testing::kJobID, testing::kMeetingID); },
                  Failure::systemCall(EWOULDBLOCK));
}

class MeetingStopPromotionTests : public MeetingStopArmingTests {
protected:
    void SetUp() override { arming_ = armTwoSources(store()); }
    MeetingStopJobMediaSeed micSeed() const { return seedFor(arming_, Role::rawMic, trusted() / "mic.wav"); }
    fs::path micTarget() const { return jobDirectory() / "raw_mic.wav"; }
    fs::path micStaging() const { return jobDirectory() / ".raw_mic.promoting"; }
    MeetingStopMediaArming arming_;
};

TEST_F(MeetingStopPromotionTests, PromotionCopiesExactlyAndARepeatOnlyVerifies) {
    const auto seeds = std::vector{seedFor(arming_, Role::systemAudio, trusted() / "system.wav"), micSeed()};
    const std::vector<MeetingStopDurableFile> files = store().promoteMedia(seeds, arming_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].seed.role, Role::rawMic) << "role-text order";
    struct stat target {};
    ::stat(micTarget().c_str(), &target);
    EXPECT_EQ(files[0].targetReceipt.targetInode, target.st_ino);
    EXPECT_EQ(testing::readTextFile(micTarget()), "microphone samples");
    EXPECT_EQ(testing::permissionBits(micTarget()), 0600u);
    EXPECT_FALSE(fs::exists(micStaging()));
    EXPECT_EQ(store().promoteMedia(seeds, arming_), files);
    EXPECT_TRUE(fs::exists(trusted() / "mic.wav")) << "sources are never moved";
}

TEST_F(MeetingStopPromotionTests, AChildKilledAtEachCopyStepIsFinishedOnTheNextRun) {
    const std::vector<Kind> points{Kind::afterStagingOpen, Kind::afterPartialCopy, Kind::afterBackupExclusion,
                                   Kind::afterFileSync, Kind::afterRename};
    for (const Kind point : points) {
        fs::remove(micTarget());
        fs::remove(micStaging());
        testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
            const auto stopping = store([&](const MeetingStopMediaFileBoundary& boundary) {
                if (boundary.kind == point) {
                    steps.stop("stopped");
                }
            });
            stopping.promoteMedia({micSeed()}, arming_);
        });
        ASSERT_EQ(child.nextReport(), "stopped");
        child.kill();
        if (point == Kind::afterFileSync) {
            EXPECT_TRUE(fs::exists(micStaging()) && !fs::exists(micTarget())) << "synced, not yet renamed";
        }
        const std::vector<MeetingStopDurableFile> files = store().promoteMedia({micSeed()}, arming_);
        EXPECT_EQ(testing::readTextFile(micTarget()), "microphone samples");
        EXPECT_FALSE(fs::exists(micStaging()));
        EXPECT_EQ(files.at(0).targetReceipt.sha256, SHA256Digest::hex("microphone samples"));
    }
}

TEST_F(MeetingStopPromotionTests, ASourceThatChangedSinceItWasFingerprintedIsRefused) {
    const MeetingStopJobMediaSeed seed = micSeed();
    testing::writeTextFile(trusted() / "mic.wav", "MICROPHONE SAMPLES");  // rewritten in place, same size
    expectFailure([&] { store().promoteMedia({seed}, arming_); }, Failure::invalidIdentity());
    EXPECT_FALSE(fs::exists(micTarget()));

    const fs::path replacement = writeSource("replacement.wav", "microphone samples");
    fs::rename(replacement, trusted() / "mic.wav");  // same content, another inode
    fs::remove(micStaging());
    expectFailure([&] { store().promoteMedia({seed}, arming_); }, Failure::invalidIdentity());
    EXPECT_FALSE(fs::exists(micTarget()));
}

TEST_F(MeetingStopPromotionTests, AForeignTargetIsNeverOverwritten) {
    testing::writeTextFile(micTarget(), "someone else's file");
    ::chmod(micTarget().c_str(), 0600);
    expectFailure([&] { store().promoteMedia({micSeed()}, arming_); }, Failure::mismatchedContent());
    EXPECT_EQ(testing::readTextFile(micTarget()), "someone else's file");

    MeetingStopJobMediaSeed elsewhere = micSeed();
    elsewhere.targetPath = (jobDirectory() / "other.wav").string();
    expectFailure([&] { store().promoteMedia({elsewhere}, arming_); }, Failure::invalidPath());
}

TEST_F(MeetingStopPromotionTests, TwoPromotionsOfOneJobCannotRunAtOnce) {
    const MeetingStopJobLease held = MeetingStopJobLease::acquire(support(), testing::kJobID);
    expectFailure([&] { store().promoteMedia({micSeed()}, arming_); }, Failure::systemCall(EWOULDBLOCK));
}

}  // namespace
}  // namespace tandrel
