#include <gtest/gtest.h>
#include <sys/stat.h>

#include "StopDurabilityFixture.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using Failure = MeetingStopMediaDurabilityError;
using Role = MeetingStopMediaRole;
using Store = MeetingStopMediaDurabilityStore;

// The successor a halt would publish: same media, later states adding what they proved.
MeetingStopManifest successor(MeetingStopManifest manifest, const std::string& state) {
    manifest.state = state;
    manifest.endedAtMilliseconds = manifest.meetingStartMilliseconds + 60'000;
    for (MeetingStopManifestMedia& entry : manifest.media) {
        if (state != "intent") {
            entry.byteCount = 100;
        }
        if (state == "promoting") {
            entry.sha256 = std::string(64, 'b');
        }
    }
    return manifest;
}

class MeetingStopScanTests : public testing::StopDurabilityFixture {
protected:
    MeetingStopScanTests() {
        writeSource("mic.wav", "microphone samples");
        writeSource("system.wav", "system samples");
    }
    MeetingStopManifest armed() { return store().loadManifest(armTwoSources(store()).armedManifestURL, "armed"); }
    void writePrivate(const fs::path& file, const std::string& content) const {
        testing::writeTextFile(file, content);
        ::chmod(file.c_str(), 0600);
    }
    fs::path privateFolder(const fs::path& folder) const {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        return folder;
    }
    fs::path otherJob(std::int64_t meetingID, const std::string& jobID) const {
        return privateFolder(support() / "meeting-recovery" / std::to_string(meetingID) / ("stop-" + jobID));
    }
};

TEST_F(MeetingStopScanTests, TheScanFinishesInterruptedPublicationsAndDiscardsTornOnes) {
    const MeetingStopManifest armedManifest = armed();
    const MeetingStopManifest intent = successor(armedManifest, "intent");
    store().publishManifest(intent, jobDirectory() / "stop-job-intent.json");
    writePrivate(jobDirectory() / ".stop-job-intent.json.publishing", MeetingStopManifestCoding::encodeFile(intent));

    // Another job of the same meeting whose arming crashed after its staging fsync.
    const std::string secondID = "5c4b3a29-1807-4f6e-9d5c-4b3a29180706";
    MeetingStopManifest second = armedManifest;
    second.jobID = secondID;
    const fs::path secondDirectory = otherJob(testing::kMeetingID, secondID);
    for (MeetingStopManifestMedia& entry : second.media) {
        entry.targetPath = (secondDirectory / fs::path(entry.targetPath).filename()).string();
    }
    second.protectedPaths.clear();
    for (const auto& entry : second.media) second.protectedPaths.push_back(entry.sourcePath);
    for (const Role role : allMeetingStopMediaRoles) second.protectedPaths.push_back(Store::targetURL(secondDirectory, role).string());
    std::sort(second.protectedPaths.begin(), second.protectedPaths.end());
    writePrivate(secondDirectory / ".stop-job-armed.json.publishing", MeetingStopManifestCoding::encodeFile(second));

    // A lone torn armed staging file and an empty job folder in a third meeting.
    const fs::path torn = otherJob(44, "6d5c4b3a-2918-4706-8e5d-4c3b2a190807");
    writePrivate(torn / ".stop-job-armed.json.publishing", "{\"payload\":{\"state\":\"ar");
    const fs::path empty = otherJob(44, "7e6d5c4b-3a29-4817-9f6e-5d4c3b2a1908");

    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
    const std::vector<Store::ScannedManifest> found = store().stopManifests();
    std::map<fs::path, MeetingStopManifest> byJob;
    for (const auto& [manifest, directory] : found) byJob.emplace(directory, manifest);
    ASSERT_EQ(byJob.size(), 2u);
    EXPECT_EQ(byJob.at(jobDirectory()), intent);
    EXPECT_EQ(byJob.at(secondDirectory), second);
    EXPECT_FALSE(fs::exists(jobDirectory() / ".stop-job-intent.json.publishing")) << "a duplicate staging file goes";
    EXPECT_EQ(testing::directoryNames(secondDirectory), std::set<std::string>{"stop-job-armed.json"});
    EXPECT_FALSE(fs::exists(torn)) << "a lone torn staging file goes with its job folder";
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(fs::exists(support() / "meeting-recovery" / "44")) << "the meeting folder stays";
}

TEST_F(MeetingStopScanTests, AMeetingWithAStopManifestOnDiskIsUnfinishedUntilItIsCleanedUp) {
    {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
        EXPECT_TRUE(store().unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld().empty());
    }
    armed();
    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
    EXPECT_EQ(store().unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld(), std::set<std::int64_t>{testing::kMeetingID});

    // A manifest that cannot be read makes the answer unknown, not empty.
    writePrivate(otherJob(44, "6d5c4b3a-2918-4706-8e5d-4c3b2a190807") / "stop-job-armed.json", "{}");
    EXPECT_ANY_THROW(store().unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld());
}

TEST_F(MeetingStopScanTests, TheTolerantScanSkipsBadFoldersAndReturnsTheRest) {
    const MeetingStopManifest armedManifest = armed();
    writePrivate(support() / "meeting-recovery" / "stray.txt", "not a meeting");
    const fs::path upperCase = otherJob(43, "6D5C4B3A-2918-4706-8E5D-4C3B2A190807");
    writePrivate(upperCase / "stop-job-armed.json", "{}");
    privateFolder(support() / "meeting-recovery" / "43" / "notes");  // no "stop-" prefix: ignored

    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
    expectFailure([&] { store().stopManifests(); }, Failure::invalidIdentity());
    const Store::RecoveryManifestScan scan = store().recoverableStopManifests();
    EXPECT_TRUE(scan.hasQuarantinedEntries);
    ASSERT_EQ(scan.manifests.size(), 1u);
    EXPECT_EQ(scan.manifests[0].manifest, armedManifest);
    EXPECT_TRUE(fs::exists(upperCase)) << "quarantine moves and deletes nothing";

    fs::remove(support() / "meeting-recovery" / "stray.txt");
    expectFailure([&] { store().stopManifests(); }, Failure::invalidManifest());
}

TEST_F(MeetingStopScanTests, ATornStagingFileIsDiscardedOnlyWhenALaterManifestCoversIt) {
    const MeetingStopManifest armedManifest = armed();
    const std::string whole = MeetingStopManifestCoding::encodeFile(successor(armedManifest, "intent"));
    writePrivate(jobDirectory() / ".stop-job-intent.json.publishing", whole.substr(0, 40));
    EXPECT_ANY_THROW(store().stopManifest(jobDirectory().parent_path(), jobDirectory()));
    EXPECT_TRUE(fs::exists(jobDirectory() / ".stop-job-intent.json.publishing"));

    const MeetingStopManifest promoting = successor(armedManifest, "promoting");
    store().publishManifest(promoting, jobDirectory() / "stop-job-promoting.json");
    EXPECT_EQ(store().stopManifest(jobDirectory().parent_path(), jobDirectory()), promoting) << "armed then promoting";
    EXPECT_FALSE(fs::exists(jobDirectory() / ".stop-job-intent.json.publishing"));

    const fs::path leadingZero = support() / "meeting-recovery" / "042";
    fs::rename(jobDirectory().parent_path(), leadingZero);
    expectFailure([&] { store().stopManifest(leadingZero, leadingZero / jobDirectory().filename()); },
                  Failure::invalidManifest());
}

TEST_F(MeetingStopScanTests, TransitionsKeepTheJobAndRetireReplacedSources) {
    const MeetingStopManifest armedManifest = armed();
    const MeetingStopManifest intent = successor(armedManifest, "intent");
    const MeetingStopManifest halted = successor(armedManifest, "halted");
    EXPECT_NO_THROW(Store::validateManifestTransition(armedManifest, intent));
    EXPECT_NO_THROW(Store::validateManifestTransition(intent, halted));
    EXPECT_NO_THROW(Store::validateManifestTransition(armedManifest, successor(armedManifest, "promoting")));

    MeetingStopManifest replaced = intent;
    replaced.media[0].sourceInode = *replaced.media[0].sourceInode + 1000;
    const std::string armedMic = armedManifest.media[0].sourcePath;
    MeetingStopManifest replacedAndRetired = replaced;
    replacedAndRetired.retiredArmedPaths = {armedMic};
    MeetingStopManifest dropped = intent;
    dropped.media.pop_back();
    MeetingStopManifest droppedAndRetired = dropped;
    droppedAndRetired.retiredArmedPaths = {armedManifest.media[1].sourcePath};
    MeetingStopManifest lessProtected = intent;
    lessProtected.protectedPaths.pop_back();
    MeetingStopManifest otherPolicy = intent;
    otherPolicy.savePolicy = "always";
    MeetingStopManifest resized = successor(armedManifest, "promoting");
    resized.media[0].byteCount = 7;

    const std::vector<std::tuple<std::string, MeetingStopManifest, MeetingStopManifest, bool>> cases{
        {"armed source replaced, not retired", armedManifest, replaced, false},
        {"armed source replaced and retired", armedManifest, replacedAndRetired, true},
        {"source replaced after intent", intent, successor(replacedAndRetired, "halted"), false},
        {"armed role dropped without retiring", armedManifest, dropped, false},
        {"armed role dropped and retired", armedManifest, droppedAndRetired, true},
        {"intent role dropped", intent, successor(droppedAndRetired, "halted"), false},
        {"protected path dropped", armedManifest, lessProtected, false},
        {"save policy changed", armedManifest, otherPolicy, false},
        {"byte count changed after halted", halted, resized, false},
        {"byte count set after intent", intent, resized, true},
    };
    for (const auto& [name, from, to, allowed] : cases) {
        SCOPED_TRACE(name);
        if (allowed) {
            EXPECT_NO_THROW(Store::validateManifestTransition(from, to));
        } else {
            expectFailure([&] { Store::validateManifestTransition(from, to); }, Failure::invalidManifest());
        }
    }
}

TEST(MeetingStopStoredValuesTests, StoredMillisecondsTimingsAndIdentifiersAreReadBackOnlyWhenExact) {
    EXPECT_EQ(Store::storageDate(0), dateFromSecondsSince1970(0));
    EXPECT_FALSE(Store::storageDate(253'402'300'800'000));
    EXPECT_FALSE(Store::storageDate(-62'135'769'600'001));
    EXPECT_EQ(Store::manifestTiming(0, 1), (MeetingStopChunkTiming{0, 1}));
    EXPECT_EQ(Store::manifestTiming(std::nullopt, std::nullopt), std::nullopt);
    const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> refused{
        {0, 0}, {-1, 5}, {5, std::nullopt}, {std::nullopt, 5}};
    for (const auto& [start, count] : refused) {
        expectFailure([&] { Store::manifestTiming(start, count); }, Failure::invalidManifest());
    }
    EXPECT_EQ(Store::requireUUID(testing::kJobID.lowercaseText()), testing::kJobID);
    expectFailure([&] { Store::requireUUID(testing::kJobID.uppercaseText()); }, Failure::invalidManifest());
    MeetingStopMediaArming arming;
    arming.directoryURL = "/support/meeting-recovery/1/stop-x";
    expectFailure([&] { Store::requireTarget(Role::rawMic, arming); }, Failure::mismatchedArmedSource());
    arming.targetURLs[Role::rawMic] = "/support/meeting-recovery/1/raw_mic.wav";
    expectFailure([&] { Store::requireTarget(Role::rawMic, arming); }, Failure::invalidPath());
    StopCheckpoint::HaltArtifacts retainedOnly;
    retainedOnly.retainedRecordingURL = "/tmp/retained.wav";
    EXPECT_EQ(Store::sources(retainedOnly), (std::map<Role, fs::path>{{Role::retainedAudio, "/tmp/retained.wav"}}));
}

}  // namespace
}  // namespace tandrel
