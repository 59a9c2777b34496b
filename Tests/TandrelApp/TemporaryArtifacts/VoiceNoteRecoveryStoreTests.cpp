#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "Support/ForkedChild.hpp"
#include "Support/VoiceNoteRecoveryFixture.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Case = VoiceNoteRecoveryStoreError::Case;
using testing::expectArtifactError;
using testing::expectStoreError;
using testing::kRecoveryKey;

class VoiceNoteRecoveryStoreTest : public testing::VoiceNoteRecoveryFixture {};

TEST_F(VoiceNoteRecoveryStoreTest, OneLeaseAtATimeWithinTheProcess) {
    auto store = makeStore();
    auto lease = store->acquireSessionLease();
    EXPECT_NO_THROW(store->validate(*lease));
    expectStoreError(Case::ownerBusy, [&] { store->acquireSessionLease(); });
    expectStoreError(Case::ownerBusy, [&] { makeStore()->acquireSessionLease(); });
    lease.reset();
    EXPECT_NO_THROW(store->acquireSessionLease());
    EXPECT_EQ(testing::permissionBits(recoveryFolder()), 0700u);
    EXPECT_EQ(testing::permissionBits(recoveryFolder() / ".session.lock"), 0600u);
}

// The lease is an flock held by a real second process: this process is refused while it lives.
TEST_F(VoiceNoteRecoveryStoreTest, ASecondProcessIsRefusedWhileTheFirstOwnsRecovery) {
    testing::ForkedChild owner([this](testing::ForkedChild::Steps& steps) {
        auto store = makeStore();
        auto lease = store->acquireSessionLease();
        steps.stop("owning");
    });
    ASSERT_EQ(owner.nextReport(), "owning");
    auto store = makeStore();
    expectStoreError(Case::ownerBusy, [&] { store->acquireSessionLease(); });

    owner.kill();
    auto lease = store->acquireSessionLease();
    // And the other way round: a second process gets ownerBusy from this one's lease.
    testing::ForkedChild second([this](testing::ForkedChild::Steps& steps) {
        try {
            makeStore()->acquireSessionLease();
            steps.report("acquired");
        } catch (const VoiceNoteRecoveryStoreError& error) {
            steps.report(error.errorCase() == Case::ownerBusy ? "ownerBusy" : "other error");
        }
    });
    EXPECT_EQ(second.nextReport(), "ownerBusy");
    EXPECT_EQ(second.wait(), 0);
}

// A child killed after staging the transcript record and before its rename leaves the staging
// file, with the transcript in it; the next owner removes it once it is older than the grace period.
TEST_F(VoiceNoteRecoveryStoreTest, TheNextOwnerRemovesTheStagingFileOfAKilledWrite) {
    testing::ForkedChild writer([this](testing::ForkedChild::Steps& steps) {
        VoiceNoteRecoveryStoreHooks hooks;
        hooks.fileSync = [&steps](int) -> int { steps.stop("staged"); };
        auto store = makeStore(hooks);
        auto lease = store->acquireSessionLease();
        store->persist(transcriptRecord("Remember the milk."), *lease);
    });
    ASSERT_EQ(writer.nextReport(), "staged");
    writer.kill();
    std::vector<fs::path> staged;
    for (const auto& entry : fs::directory_iterator(recoveryFolder())) {
        if (entry.path().filename().string().starts_with(".pending.json.")) {
            staged.push_back(entry.path());
        }
    }
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_FALSE(fs::exists(recoveryFolder() / "pending.json"));
    // Beside it: a recent staging file, and files that only look like staging files.
    const std::string recent = ".pending-audio.json.0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9.tmp";
    const std::vector<std::string> kept = {recent, ".pending.json.not-a-uuid.tmp", ".0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9.tmp",
                                           "pending.json.0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9.tmp"};
    for (const std::string& name : kept) {
        testing::writeTextFile(recoveryFolder() / name, "x");
    }
    const auto age = [](const fs::path& file, double seconds) {
        const timespec when{static_cast<time_t>(::time(nullptr) - static_cast<time_t>(seconds)), 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const double grace = VoiceNoteRecoveryStore::stagingLeftoverGracePeriod;
    age(staged.front(), grace - 60);
    for (const std::string& name : kept) {
        age(recoveryFolder() / name, name == recent ? grace - 60 : 2 * grace);
    }
    makeStore()->acquireSessionLease();
    EXPECT_TRUE(fs::exists(staged.front())) << "not yet older than the grace period";

    age(staged.front(), grace + 60);
    makeStore()->acquireSessionLease();
    EXPECT_FALSE(fs::exists(staged.front()));
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(recoveryFolder() / name)) << name;
    }
}

TEST_F(VoiceNoteRecoveryStoreTest, LeasesAreValidOnlyForTheirStoreAndAPrivateLockFile) {
    auto store = makeStore();
    auto other = makeStore();
    auto lease = store->acquireSessionLease();
    expectStoreError(Case::invalidLease, [&] { other->validate(*lease); });
    expectStoreError(Case::invalidLease, [&] { other->load(*lease); });
    fs::permissions(recoveryFolder() / ".session.lock", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expectStoreError(Case::invalidLease, [&] { store->persist(transcriptRecord("hello"), *lease); });
}

TEST_F(VoiceNoteRecoveryStoreTest, PersistsOnePendingTranscriptAtATime) {
    auto store = makeStore();
    auto lease = store->acquireSessionLease();
    const auto record = transcriptRecord("Buy milk and call Anna.");
    store->persist(record, *lease);
    store->persist(record, *lease);  // idempotent
    EXPECT_EQ(store->load(*lease), record);
    EXPECT_EQ(testing::permissionBits(store->fileURL()), 0600u);

    const std::string json = testing::readTextFile(store->fileURL());
    const auto object = nlohmann::json::parse(json);
    EXPECT_EQ(json, object.dump());  // compact, keys sorted
    EXPECT_EQ(object.at("startedAt"), 1'700'000'000'123LL);  // whole milliseconds
    EXPECT_EQ(object.at("endedAt"), 1'700'000'004'623LL);

    expectStoreError(Case::conflictingRecord, [&] { store->persist(transcriptRecord("Another note."), *lease); });
    EXPECT_EQ(store->load(*lease), record);
    for (const auto& name : testing::directoryNames(recoveryFolder())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(VoiceNoteRecoveryStoreTest, RemovesOnlyTheNamedTranscript) {
    auto store = makeStore();
    auto lease = store->acquireSessionLease();
    store->remove(kRecoveryKey, std::string(64, 'a'), *lease);  // nothing pending: fine
    const auto record = transcriptRecord("hello");
    store->persist(record, *lease);
    expectStoreError(Case::conflictingRecord, [&] { store->remove(kRecoveryKey, std::string(64, 'a'), *lease); });
    expectStoreError(Case::conflictingRecord,
                     [&] { store->remove("6b0d8f0e-2a51-4c3e-9a5e-0e5f7b9c1d2a", record.payloadSHA256, *lease); });
    store->remove(kRecoveryKey, record.payloadSHA256, *lease);
    EXPECT_FALSE(store->load(*lease));
    EXPECT_FALSE(fs::exists(store->fileURL()));
}

TEST_F(VoiceNoteRecoveryStoreTest, LoadingWithNothingPendingWritesNoRecord) {
    auto store = makeStore();
    EXPECT_FALSE(fs::exists(recoveryFolder()));  // constructing touches nothing
    auto lease = store->acquireSessionLease();
    EXPECT_FALSE(store->load(*lease));
    EXPECT_FALSE(store->loadPendingAudio(*lease, false));
    EXPECT_EQ(testing::directoryNames(recoveryFolder()), (std::set<std::string>{".mutation.lock", ".session.lock"}));
}

TEST_F(VoiceNoteRecoveryStoreTest, RecordSizeLimitAndPermissions) {
    auto store = makeStore();
    auto lease = store->acquireSessionLease();
    // A valid record of exactly the limit is read.
    auto record = transcriptRecord("");
    const std::size_t emptySize = transcriptRecord("x").encoded().size() - 1;
    record = transcriptRecord(std::string(VoiceNoteRecoveryStore::maximumTranscriptRecordBytes - emptySize, 'x'));
    ASSERT_EQ(record.encoded().size(), static_cast<std::size_t>(VoiceNoteRecoveryStore::maximumTranscriptRecordBytes));
    testing::writeTextFile(store->fileURL(), record.encoded());
    fs::permissions(store->fileURL(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(store->load(*lease), record);

    testing::writeTextFile(store->fileURL(), record.encoded() + " ");
    expectStoreError(Case::oversizedRecord, [&] { store->load(*lease); });

    testing::writeTextFile(store->fileURL(), transcriptRecord("hello").encoded());
    fs::permissions(store->fileURL(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    expectStoreError(Case::invalidPermissions, [&] { store->load(*lease); });
}

TEST_F(VoiceNoteRecoveryStoreTest, RefusesInvalidRecordsAndLeavesUnreadableOnesInPlace) {
    auto store = makeStore();
    auto lease = store->acquireSessionLease();
    const auto valid = transcriptRecord("hello");
    const auto withDigest = [](PendingVoiceNoteRecoveryRecord record) {
        record.payloadSHA256 = PendingVoiceNoteRecoveryRecord::payloadDigest(record.recoveryKey, record.transcript,
                                                                             record.durationSeconds, record.startedAt, record.endedAt)
                                   .value_or("");
        return record;
    };
    std::vector<std::pair<const char*, PendingVoiceNoteRecoveryRecord>> cases;
    auto record = valid;
    record.transcript = "";
    cases.emplace_back("empty transcript", withDigest(record));
    record = valid;
    record.durationSeconds = -1;
    cases.emplace_back("negative duration", withDigest(record));
    record.durationSeconds = std::numeric_limits<double>::infinity();
    cases.emplace_back("infinite duration", withDigest(record));
    record = valid;
    record.endedAt = testing::secondsAfterStart(-1);
    cases.emplace_back("ends before it starts", withDigest(record));
    record = valid;
    record.recoveryKey = "not-a-uuid";
    cases.emplace_back("key is no UUID", withDigest(record));
    record = valid;
    record.schemaVersion = 2;
    cases.emplace_back("later schema", record);
    record = valid;
    std::transform(record.payloadSHA256.begin(), record.payloadSHA256.end(), record.payloadSHA256.begin(), ::toupper);
    cases.emplace_back("digest in capitals", record);
    record = valid;
    record.transcript = "altered";
    cases.emplace_back("altered after hashing", record);
    for (const auto& [name, invalid] : cases) {
        SCOPED_TRACE(name);
        expectStoreError(Case::invalidRecord, [&] { store->persist(invalid, *lease); });
        EXPECT_FALSE(fs::exists(store->fileURL()));
    }
    // An upper-case key is accepted here.
    EXPECT_NO_THROW(withDigest([&] {
                        auto upper = valid;
                        upper.recoveryKey = "5B0D8F0E-2A51-4C3E-9A5E-0E5F7B9C1D2A";
                        return upper;
                    }())
                        .validate());

    testing::writeTextFile(store->fileURL(), "{\"schemaVersion\":1}");
    fs::permissions(store->fileURL(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(store->load(*lease), nlohmann::json::exception);
    EXPECT_TRUE(fs::exists(store->fileURL()));
}

TEST_F(VoiceNoteRecoveryStoreTest, TheCanonicalPayloadIsLengthPrefixedBigEndian) {
    const auto record = transcriptRecord("hi");
    std::string payload("\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\x24", 16);
    payload += kRecoveryKey;
    payload += std::string("\0\0\0\0\0\0\0\2hi", 10);
    payload += std::string("\x40\x12\0\0\0\0\0\0", 8);                  // 4.5
    payload += std::string("\0\0\x01\x8b\xcf\xe5\x68\x7b", 8);            // 1700000000123 ms
    payload += std::string("\0\0\x01\x8b\xcf\xe5\x7a\x0f", 8);            // 1700000004623 ms
    EXPECT_EQ(record.payloadSHA256, SHA256Digest::hex(payload));
    EXPECT_FALSE(PendingVoiceNoteRecoveryRecord::payloadDigest(kRecoveryKey, "hi", 1, dateFromSecondsSince1970(1e300), testing::kStart));
}

TEST_F(VoiceNoteRecoveryStoreTest, AnOperationInsideAnotherIsRefusedInsteadOfWaiting) {
    std::shared_ptr<VoiceNoteRecoverySessionLease> lease;
    VoiceNoteRecoveryStore* self = nullptr;
    VoiceNoteRecoveryStoreHooks hooks;
    hooks.beforePersist = [&] { self->load(*lease); };
    auto store = makeStore(hooks);
    self = store.get();
    lease = store->acquireSessionLease();
    expectStoreError(Case::ownerBusy, [&] { store->persist(transcriptRecord("hello"), *lease); });
    EXPECT_FALSE(fs::exists(store->fileURL()));
    EXPECT_FALSE(store->load(*lease));  // the mutation lock was given back
}

TEST_F(VoiceNoteRecoveryStoreTest, FailingHooksAndSyncsLeaveNoPartialRecord) {
    VoiceNoteRecoveryStoreHooks hooks;
    bool failSync = true;
    hooks.fileSync = [&](int descriptor) {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return fsync(descriptor);
    };
    auto store = makeStore(hooks);
    auto lease = store->acquireSessionLease();
    expectArtifactError(DiagnosticArtifactError::systemCall(EIO), [&] { store->persist(transcriptRecord("hello"), *lease); });
    EXPECT_EQ(testing::directoryNames(recoveryFolder()), (std::set<std::string>{".mutation.lock", ".session.lock"}));
    failSync = false;
    store->persist(transcriptRecord("hello"), *lease);

    VoiceNoteRecoveryStoreHooks refusing;
    refusing.beforeRemove = [] { throw std::runtime_error("not now"); };
    lease.reset();
    auto guarded = makeStore(refusing);
    lease = guarded->acquireSessionLease();
    EXPECT_THROW(guarded->remove(kRecoveryKey, transcriptRecord("hello").payloadSHA256, *lease), std::runtime_error);
    EXPECT_TRUE(fs::exists(guarded->fileURL()));
}

TEST_F(VoiceNoteRecoveryStoreTest, RefusesUnsafeEntriesBeforeWritingAnything) {
    testing::TemporaryDirectory elsewhere;
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    auto store = makeStore();
    fs::create_directory_symlink(elsewhere.path(), recoveryFolder());
    expectArtifactError(DiagnosticArtifactError(DiagnosticArtifactError::Case::invalidDirectory), [&] { store->acquireSessionLease(); });
    fs::remove(recoveryFolder());

    fs::create_directory(recoveryFolder());
    ASSERT_EQ(chown(recoveryFolder().c_str(), 4242, 4242), 0);
    expectArtifactError(DiagnosticArtifactError(DiagnosticArtifactError::Case::wrongOwner), [&] { store->acquireSessionLease(); });
    ASSERT_EQ(chown(recoveryFolder().c_str(), geteuid(), getegid()), 0);

    testing::writeTextFile(elsewhere / "lock", "");
    fs::create_symlink(elsewhere / "lock", recoveryFolder() / ".session.lock");
    expectArtifactError(DiagnosticArtifactError::systemCall(ELOOP), [&] { store->acquireSessionLease(); });
    fs::remove(recoveryFolder() / ".session.lock");

    testing::writeTextFile(recoveryFolder() / ".session.lock", "");
    ASSERT_EQ(chown((recoveryFolder() / ".session.lock").c_str(), 4242, 4242), 0);
    expectStoreError(Case::invalidPermissions, [&] { store->acquireSessionLease(); });
    fs::remove(recoveryFolder() / ".session.lock");

    auto lease = store->acquireSessionLease();
    testing::writeTextFile(elsewhere / "pending.json", transcriptRecord("hello").encoded());
    fs::create_symlink(elsewhere / "pending.json", store->fileURL());
    expectArtifactError(DiagnosticArtifactError(DiagnosticArtifactError::Case::invalidFile), [&] { store->load(*lease); });
    expectArtifactError(DiagnosticArtifactError(DiagnosticArtifactError::Case::invalidFile),
                        [&] { store->persist(transcriptRecord("hello"), *lease); });
    EXPECT_EQ(testing::readTextFile(elsewhere / "pending.json"), transcriptRecord("hello").encoded());
}

}  // namespace
}  // namespace tandrel
