#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <cerrno>

#include "StopDurabilityFixture.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/TemporaryArtifacts/Support/ForkedChild.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using Failure = MeetingStopMediaDurabilityError;
using Store = MeetingStopMediaDurabilityStore;

class MeetingStopLeaseTests : public testing::StopDurabilityFixture {};

TEST_F(MeetingStopLeaseTests, TheRecoveryLeaseIsExclusiveInThisProcessAndAgainstAChild) {
    {
        const MeetingStopRecoveryLease first = MeetingStopRecoveryLease::acquire(support());
        EXPECT_EQ(testing::permissionBits(support() / "meeting-recovery"), 0700u);
        EXPECT_EQ(testing::permissionBits(support() / "meeting-recovery" / ".meeting-stop-recovery.lock"), 0600u);
        expectFailure([&] { MeetingStopRecoveryLease::acquire(support()); }, Failure::systemCall(EWOULDBLOCK));
    }
    EXPECT_NO_THROW(MeetingStopRecoveryLease::acquire(support())) << "released with its object";

    testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
        const MeetingStopRecoveryLease held = MeetingStopRecoveryLease::acquire(support());
        steps.stop("holding");
    });
    ASSERT_EQ(child.nextReport(), "holding");
    expectFailure([&] { MeetingStopRecoveryLease::acquire(support()); }, Failure::systemCall(EWOULDBLOCK));
    child.kill();
    EXPECT_NO_THROW(MeetingStopRecoveryLease::acquire(support())) << "the lock dies with its process";
}

TEST_F(MeetingStopLeaseTests, TheJobLeaseIsPerJobAndNeedsAPrivateRecoveryRoot) {
    expectFailure([&] { MeetingStopJobLease::acquire(support(), testing::kJobID); }, Failure::invalidIdentity());
    fs::create_directory(support() / "meeting-recovery");
    ::chmod((support() / "meeting-recovery").c_str(), 0755);
    expectFailure([&] { MeetingStopJobLease::acquire(support(), testing::kJobID); }, Failure::invalidIdentity());
    { const MeetingStopRecoveryLease tightening = MeetingStopRecoveryLease::acquire(support()); }
    EXPECT_EQ(testing::permissionBits(support() / "meeting-recovery"), 0700u) << "the recovery lease tightens it";

    const MeetingStopJobLease job = MeetingStopJobLease::acquire(support(), testing::kJobID);
    EXPECT_EQ(testing::permissionBits(support() / "meeting-recovery" / ".job-locks"), 0700u);
    EXPECT_NO_THROW(MeetingStopJobLease::acquire(support(), *UUID::fromText("7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6")));
    testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
        try {
            MeetingStopJobLease::acquire(support(), testing::kJobID);
            steps.report("acquired");
        } catch (const Failure& error) {
            steps.report(error.errorNumber() == EWOULDBLOCK ? "busy" : "other failure");
        }
    });
    EXPECT_EQ(child.nextReport(), "busy");
    EXPECT_EQ(child.wait(), 0);

    const fs::path lockFile = support() / "meeting-recovery" / ".job-locks" / testing::kJobID.lowercaseText();
    fs::remove(lockFile);
    fs::create_symlink(support() / "elsewhere", lockFile);
    expectFailure([&] { MeetingStopJobLease::acquire(support(), testing::kJobID); }, Failure::systemCall(ELOOP));
    fs::remove(lockFile);

    ::chmod(support().c_str(), 0775);
    expectFailure([&] { MeetingStopRecoveryLease::acquire(support()); }, Failure::invalidIdentity());
    ::chmod(support().c_str(), 0700);
}

TEST_F(MeetingStopLeaseTests, AJobLockFileLastsOnlyAsLongAsItsLease) {
    { const MeetingStopRecoveryLease root = MeetingStopRecoveryLease::acquire(support()); }
    const UUID otherJob = *UUID::fromText("7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6");
    const fs::path locks = support() / "meeting-recovery" / ".job-locks";
    const fs::path lockFile = locks / testing::kJobID.lowercaseText();
    {
        const MeetingStopJobLease job = MeetingStopJobLease::acquire(support(), testing::kJobID);
        EXPECT_TRUE(fs::exists(lockFile));
        std::optional<MeetingStopJobLease> moved(MeetingStopJobLease::acquire(support(), otherJob));
        const MeetingStopJobLease taken(std::move(*moved));
        moved.reset();
        EXPECT_TRUE(fs::exists(locks / otherJob.lowercaseText())) << "a moved-from lease keeps the file";
    }
    EXPECT_TRUE(fs::is_empty(locks)) << "each lease removed its file";

    // A worker killed while holding the lease leaves its file; the next worker takes it over and
    // removes it in turn.
    testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
        const MeetingStopJobLease held = MeetingStopJobLease::acquire(support(), testing::kJobID);
        steps.stop("holding");
    });
    ASSERT_EQ(child.nextReport(), "holding");
    child.kill();
    child.wait();
    ASSERT_TRUE(fs::exists(lockFile));
    { const MeetingStopJobLease after = MeetingStopJobLease::acquire(support(), testing::kJobID); }
    EXPECT_TRUE(fs::is_empty(locks));
}

TEST_F(MeetingStopLeaseTests, FolderRulesTellSupportFoldersFromOwnedFoldersAndRefuseLinks) {
    const fs::path folder = trusted() / "open";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_NO_THROW(Store::validateOwnedSupportDirectory(folder));
    expectFailure([&] { Store::validateOwnedDirectory(folder); }, Failure::invalidIdentity());
    for (const mode_t mode : {0775, 0757}) {
        ::chmod(folder.c_str(), mode);
        expectFailure([&] { Store::validateOwnedSupportDirectory(folder); }, Failure::invalidIdentity());
    }
    const fs::path link = trusted() / "link";
    fs::create_symlink(support(), link);
    expectFailure([&] { Store::validateOwnedSupportDirectory(link); }, Failure::invalidIdentity());
    // Linux answers a directory open of a link with ENOTDIR where other systems say ELOOP.
    expectFailure([&] { Store::syncDirectory(link); }, Failure::systemCall(ENOTDIR));
    expectFailure([&] { Store::validateOwnedDirectory(trusted() / "missing"); }, Failure::invalidIdentity());
}

TEST_F(MeetingStopLeaseTests, ContainmentIsLexicalAndStrict) {
    const fs::path root = "/data/meeting-recovery";
    const std::vector<std::pair<fs::path, bool>> cases{
        {"/data/meeting-recovery/1/stop-x/raw_mic.wav", true},
        {"/data/meeting-recovery/1/../2/a.wav", true},
        {"/data/meeting-recovery", false},
        {"/data/meeting-recovery/", false},
        {"/data/meeting-recovery-other/a.wav", false},
        {"/data/meeting-recovery/../secrets", false},
        {std::string("/data/meeting-recovery/a\0b", 26), false},
    };
    for (const auto& [path, contained] : cases) {
        if (contained) {
            EXPECT_NO_THROW(Store::requireContained(path, root)) << path;
        } else {
            expectFailure([&] { Store::requireContained(path, root); }, Failure::invalidPath());
        }
    }
}

TEST_F(MeetingStopLeaseTests, ExactFileProofsSplitIdentityFaultsFromContentFaults) {
    const MeetingStopMediaDurabilityStore durability = store();
    const fs::path file = writeSource("exact.wav", "exact audio");
    const std::string digest = SHA256Digest::hex("exact audio");
    const auto mtime = fs::last_write_time(file);
    EXPECT_NO_THROW(durability.requireExactFile(file, 11, digest));
    EXPECT_EQ(fs::last_write_time(file), mtime);
    EXPECT_NO_THROW(durability.synchronizeExactFile(file, 11, digest));
    expectFailure([&] { durability.synchronizeExactFile(file, 10, digest); }, Failure::mismatchedContent());
    expectFailure([&] { durability.requireExactFile(file, 11, SHA256Digest::hex("other")); }, Failure::mismatchedContent());
    const fs::path link = trusted() / "exact-link.wav";
    fs::create_symlink(file, link);
    expectFailure([&] { durability.requireExactFile(link, 11, digest); }, Failure::systemCall(ELOOP));
    ::chmod(file.c_str(), 0644);
    expectFailure([&] { durability.synchronizeExactFile(file, 11, digest); }, Failure::invalidIdentity());
    expectFailure([&] { durability.synchronizeOrDiscardMismatchedStaging(file, 11, digest); }, Failure::invalidIdentity());
    EXPECT_TRUE(fs::exists(file)) << "a file failing its identity is never removed";
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(durability.synchronizeOrDiscardMismatchedStaging(file, 11, SHA256Digest::hex("other")), std::nullopt);
    EXPECT_FALSE(fs::exists(file));

    const fs::path empty = writeSource("empty.wav", "");
    const platform::FileDescriptor descriptor(::open(empty.c_str(), O_RDONLY));
    EXPECT_EQ(Store::hash(descriptor.get()), SHA256Digest::hex(""));
}

TEST_F(MeetingStopLeaseTests, ExactRemovalLeavesAReplacedFileInPlace) {
    const MeetingStopMediaDurabilityStore durability = store();
    const fs::path file = writeSource("remove.wav", "audio");
    struct stat original {};
    ::stat(file.c_str(), &original);
    const fs::path copy = writeSource("copy.wav", "audio");
    fs::rename(copy, file);
    expectFailure([&] { durability.removeExact(file, original.st_dev, original.st_ino, trusted()); },
                  Failure::invalidIdentity());
    EXPECT_TRUE(fs::exists(file));
    struct stat current {};
    ::stat(file.c_str(), &current);
    durability.removeExact(file, current.st_dev, current.st_ino, trusted());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NO_THROW(durability.removeExact(file, current.st_dev, current.st_ino, trusted()));
    expectFailure([&] { durability.removeExact(support() / "x.wav", 1, 1, trusted()); }, Failure::invalidPath());
}

}  // namespace
}  // namespace tandrel
