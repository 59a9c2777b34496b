#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Support/VoiceNoteRecoveryFixture.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Case = VoiceNoteRecoveryStoreError::Case;
using State = PendingVoiceNoteAudioState;
using Record = PendingVoiceNoteAudioRecoveryRecord;
using testing::expectArtifactError;
using testing::expectStoreError;
using testing::kRecoveryKey;
using testing::kStart;
using testing::secondsAfterStart;

std::uint64_t inodeOf(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_ino;
}

class VoiceNoteAudioRecoveryTest : public testing::VoiceNoteRecoveryFixture {
protected:
    void SetUp() override {
        store_ = makeStore();
        lease_ = store_->acquireSessionLease();
    }
    Record arm(const fs::path& file, double haltSeconds) {
        return store_->armAudioBeforeHalt(file, kRecoveryKey, kStart, secondsAfterStart(haltSeconds), *lease_);
    }
    Record finalize(const fs::path& file, double endSeconds) {
        return store_->finalizeAudioAfterHalt(file, kRecoveryKey, secondsAfterStart(endSeconds), *lease_);
    }
    // The recorder finishes: the rest of the samples and the real sizes in the header.
    static void finishRecording(const fs::path& file, double seconds) { testing::writeTextFile(file, wavBytes(seconds, true)); }

    std::unique_ptr<VoiceNoteRecoveryStore> store_;
    std::shared_ptr<VoiceNoteRecoverySessionLease> lease_;
};

TEST_F(VoiceNoteAudioRecoveryTest, CarriesTheRecordingToAPrivateFinalizedCopy) {
    const fs::path source = recordFile("A.wav", 3, false);
    const Record armed = arm(source, 3);
    EXPECT_EQ(armed.state, State::preHalt);
    EXPECT_EQ(armed.audioPath, source.string());
    EXPECT_EQ(armed.startedAt, VoiceNoteRecoveryStore::normalizedAudioDate(kStart));
    EXPECT_TRUE(armed.audioSHA256.empty());

    finishRecording(source, 4);
    const Record finalized = finalize(source, 4);
    EXPECT_EQ(finalized.state, State::finalized);
    EXPECT_EQ(finalized.audioPath, finalizedFile().string());
    EXPECT_EQ(finalized.audioSHA256, sha256Of(wavBytes(4, true)));
    EXPECT_EQ(finalized.byteCount, 44 + 4 * 32000);
    EXPECT_EQ(testing::readTextFile(finalizedFile()), wavBytes(4, true));
    EXPECT_EQ(testing::permissionBits(finalizedFile()), 0600u);
    EXPECT_FALSE(fs::exists(source));  // the temporary source is gone once the copy is durable
    EXPECT_EQ(finalize(source, 4), finalized);  // again: verified, unchanged
    EXPECT_EQ(store_->loadPendingAudio(*lease_, false), finalized);

    store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_);
    EXPECT_FALSE(fs::exists(finalizedFile()));
    EXPECT_FALSE(fs::exists(store_->audioRecordURL()));
    EXPECT_FALSE(store_->loadPendingAudio(*lease_, false));
}

TEST_F(VoiceNoteAudioRecoveryTest, ArmingIsRepeatableButNeverMovesBackward) {
    const fs::path source = recordFile("A.wav", 2, false);
    const Record first = arm(source, 2);
    const auto recordInode = inodeOf(store_->audioRecordURL());
    EXPECT_EQ(arm(source, 2), first);
    EXPECT_EQ(inodeOf(store_->audioRecordURL()), recordInode);  // not written again
    expectStoreError(Case::conflictingAudioRecord, [&] { arm(source, 1); });

    testing::writeTextFile(source, wavBytes(3, false));  // the recorder went on
    const Record later = arm(source, 3);
    EXPECT_EQ(later.byteCount, 44 + 3 * 32000);
    EXPECT_EQ(later.endedAt, VoiceNoteRecoveryStore::normalizedAudioDate(secondsAfterStart(3)));
    expectStoreError(Case::conflictingAudioRecord,
                     [&] { store_->armAudioBeforeHalt(source, "6b0d8f0e-2a51-4c3e-9a5e-0e5f7b9c1d2a", kStart, secondsAfterStart(3), *lease_); });
}

TEST_F(VoiceNoteAudioRecoveryTest, FinalizingNeedsAPrecedingArm) {
    const fs::path source = recordFile("A.wav", 2, true);
    expectStoreError(Case::conflictingAudioRecord, [&] { finalize(source, 2); });
}

TEST_F(VoiceNoteAudioRecoveryTest, RecoveryExtendsTheEndToTheRecordedAudio) {
    const fs::path source = recordFile("A.wav", 2, false);
    arm(source, 2);
    testing::writeTextFile(source, wavBytes(20, false));  // crashed before patching the header
    auto recovered = makeStore();
    lease_.reset();
    auto lease = recovered->acquireSessionLease();
    const auto record = recovered->loadPendingAudio(*lease, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, State::finalized);
    EXPECT_EQ(record->endedAt, VoiceNoteRecoveryStore::normalizedAudioDate(secondsAfterStart(20)));
    EXPECT_EQ(record->audioSHA256, sha256Of(wavBytes(20, true)));
}

TEST_F(VoiceNoteAudioRecoveryTest, PromotionReusesACompleteStagingCopyAndRedoesABadOne) {
    const fs::path staging = recoveryFolder() / (std::string(".pending-") + kRecoveryKey + ".wav.promoting");
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete staging copy" : "damaged staging copy");
        const fs::path source = recordFile("A.wav", 2, false);
        VoiceNoteRecoveryStoreHooks hooks;
        int syncs = 0;
        hooks.fileSync = [&](int descriptor) {
            // Stop the promotion right after the staging copy was synced.
            if (++syncs == 6) {
                errno = EIO;
                return -1;
            }
            return fsync(descriptor);
        };
        lease_.reset();
        auto crashing = makeStore(hooks);
        auto lease = crashing->acquireSessionLease();
        crashing->armAudioBeforeHalt(source, kRecoveryKey, kStart, secondsAfterStart(2), *lease);
        finishRecording(source, 2);
        EXPECT_THROW(crashing->finalizeAudioAfterHalt(source, kRecoveryKey, secondsAfterStart(2), *lease), DiagnosticArtifactError);
        // A failed copy cleans up after itself; put back what a crash would have left.
        testing::writeTextFile(staging, complete ? wavBytes(2, true) : wavBytes(1, true));
        fs::permissions(staging, fs::perms::owner_read | fs::perms::owner_write);
        lease.reset();
        auto store = makeStore();
        lease = store->acquireSessionLease();
        const auto record = store->loadPendingAudio(*lease, false);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->state, State::finalized);
        EXPECT_EQ(testing::readTextFile(finalizedFile()), wavBytes(2, true));
        EXPECT_FALSE(fs::exists(staging));
        store->removePendingAudioAfterTextDurable(kRecoveryKey, *lease);
    }
}

TEST_F(VoiceNoteAudioRecoveryTest, AReplacedFileIsRefusedAndNothingIsDeleted) {
    // Before the halt: the recorder's file replaced by another one of the same name.
    const fs::path source = recordFile("A.wav", 2, false);
    arm(source, 2);
    fs::rename(recordFile("replacement.wav", 2, false), source);  // a new inode under the old name
    expectStoreError(Case::conflictingAudioRecord, [&] { store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_); });
    expectStoreError(Case::conflictingAudioRecord, [&] { finalize(source, 2); });
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(fs::exists(store_->audioRecordURL()));
    fs::remove(store_->audioRecordURL());

    // After finalisation: the private copy replaced by an identical file with another inode.
    arm(source, 2);
    finishRecording(source, 2);
    finalize(source, 2);
    const fs::path copy = recoveryFolder() / "copy.wav";
    fs::copy_file(finalizedFile(), copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(copy, finalizedFile());
    expectStoreError(Case::conflictingAudioRecord, [&] { store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_); });
    expectStoreError(Case::conflictingAudioRecord, [&] { store_->loadPendingAudio(*lease_, false); });
    EXPECT_TRUE(fs::exists(finalizedFile()));
    EXPECT_TRUE(fs::exists(store_->audioRecordURL()));
}

TEST_F(VoiceNoteAudioRecoveryTest, RemovalCopesWithFilesAlreadyGoneOrQuarantined) {
    const fs::path source = recordFile("A.wav", 2, false);
    arm(source, 2);
    finishRecording(source, 2);
    const Record finalized = finalize(source, 2);
    const fs::path quarantine = VoiceNoteRecoveryStore::deletionQuarantineURL(finalized);
    EXPECT_EQ(quarantine.filename().string(), std::string(".pending-") + kRecoveryKey + ".wav.deleting-" + kRecoveryKey);

    fs::create_hard_link(finalizedFile(), quarantine);  // both names present: refuse
    expectStoreError(Case::conflictingAudioRecord, [&] { store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_); });
    fs::remove(finalizedFile());  // only the quarantined name: a stopped deletion, finished now
    EXPECT_EQ(store_->loadPendingAudio(*lease_, true), finalized);
    store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_);
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_FALSE(fs::exists(store_->audioRecordURL()));

    const fs::path other = recordFile("B.wav", 2, false);
    arm(other, 2);
    fs::remove(other);  // deleted by hand
    EXPECT_TRUE(store_->loadPendingAudio(*lease_, true));
    store_->removePendingAudioAfterTextDurable(kRecoveryKey, *lease_);
    EXPECT_FALSE(fs::exists(store_->audioRecordURL()));
}

TEST_F(VoiceNoteAudioRecoveryTest, TrustsOnlyPrivateFilesInsideTheTrustedRoot) {
    testing::TemporaryDirectory elsewhere;
    const fs::path source = recordFile("A.wav", 2, false);
    fs::create_symlink(source, recordings() / "link.wav");
    expectArtifactError(DiagnosticArtifactError::systemCall(ELOOP), [&] { arm(recordings() / "link.wav", 2); });

    // A folder that links into the root is fine; the record keeps the resolved path.
    fs::create_directory_symlink(recordings(), elsewhere / "alias");
    const Record armed = arm(elsewhere / "alias/A.wav", 2);
    EXPECT_EQ(armed.audioPath, source.string());
    fs::remove(store_->audioRecordURL());

    testing::writeTextFile(elsewhere / "outside.wav", wavBytes(2, false));
    fs::permissions(elsewhere / "outside.wav", fs::perms::owner_read | fs::perms::owner_write);
    expectStoreError(Case::invalidAudioRecord, [&] { arm(elsewhere / "outside.wav", 2); });

    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    expectStoreError(Case::invalidPermissions, [&] { arm(source, 2); });
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(chown(source.c_str(), 4242, 4242), 0);
    expectStoreError(Case::invalidPermissions, [&] { arm(source, 2); });
    EXPECT_FALSE(fs::exists(store_->audioRecordURL()));
}

TEST_F(VoiceNoteAudioRecoveryTest, ChecksTheFixedHeaderAndItsSizes) {
    const auto withSizes = [](std::string bytes, std::uint32_t riff, std::uint32_t data) {
        for (int index = 0; index < 4; ++index) {
            bytes[4 + static_cast<std::size_t>(index)] = static_cast<char>(riff >> (8 * index));
            bytes[40 + static_cast<std::size_t>(index)] = static_cast<char>(data >> (8 * index));
        }
        return bytes;
    };
    struct Sample {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const std::string oneSecond = wavBytes(1, false);
    const std::vector<Sample> samples = {
        {"one sample, exact", wavBytes(0, true) + std::string(2, '\0'), true},
        {"odd size", wavBytes(0, true) + std::string(1, '\0'), false},
        {"47 bytes", withSizes(wavBytes(0, true) + std::string(3, '\0'), 39, 3), false},
        {"placeholder sizes", oneSecond, true},
        {"data size written in part", withSizes(wavBytes(3.125, false), 36, 0xA0), true},
        {"a foreign data size", withSizes(oneSecond, 36, 1), false},
        {"stereo", [&] { auto bytes = oneSecond; bytes[22] = 2; return bytes; }(), false},
        {"8 kHz", [&] { auto bytes = oneSecond; bytes[25] = 0x1F; bytes[24] = 0x40; return bytes; }(), false},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const fs::path file = recordFile("H.wav", 0, false);
        testing::writeTextFile(file, sample.bytes);
        if (sample.accepted) {
            EXPECT_NO_THROW(arm(file, 10));
        } else {
            expectStoreError(Case::invalidAudioRecord, [&] { arm(file, 10); });
        }
        fs::remove(store_->audioRecordURL());
    }

    // Finishing patches a placeholder header to the file's real sizes.
    const fs::path file = recordFile("P.wav", 1, false);
    arm(file, 1);
    finalize(file, 1);
    const std::string patched = testing::readTextFile(finalizedFile());
    EXPECT_EQ(patched.substr(0, 44), withSizes(oneSecond, 32036, 32000).substr(0, 44));
}

TEST_F(VoiceNoteAudioRecoveryTest, TheAudioMustFitTheRecordingsTimeSpan) {
    const std::vector<std::tuple<double, double, bool>> cases = {
        {105, 100, true},     // 5 s of slack for short recordings
        {105.5, 100, false},
        {1020, 1000, true},   // 2 % for long ones
        {1021, 1000, false},
        {10, 43201, false},   // longer than 12 hours
    };
    for (const auto& [audioSeconds, spanSeconds, accepted] : cases) {
        SCOPED_TRACE(std::to_string(audioSeconds) + " s in " + std::to_string(spanSeconds) + " s");
        const fs::path file = recordFile("T.wav", audioSeconds, false);
        if (accepted) {
            EXPECT_NO_THROW(arm(file, spanSeconds));
        } else {
            expectStoreError(Case::invalidAudioRecord, [&] { arm(file, spanSeconds); });
        }
        fs::remove(store_->audioRecordURL());
        fs::remove(file);
    }
}

TEST(PendingVoiceNoteAudioRecoveryRecordTest, ValidationRules) {
    const Record valid = Record::make(kRecoveryKey, State::promoting, "/tmp/a.wav", 1, 2, 46, std::string(64, 'a'),
                                      VoiceNoteRecoveryStore::normalizedAudioDate(kStart),
                                      VoiceNoteRecoveryStore::normalizedAudioDate(secondsAfterStart(1)));
    EXPECT_NO_THROW(valid.validate());
    const auto remade = [](const Record& r) {
        return Record::make(r.recoveryKey, r.state, r.audioPath, r.device, r.inode, r.byteCount, r.audioSHA256, r.startedAt, r.endedAt);
    };
    std::vector<std::pair<const char*, Record>> invalid;
    auto record = valid;
    record.state = State::preHalt;
    invalid.emplace_back("a hash before promoting", remade(record));
    record = valid;
    record.audioSHA256 = std::string(64, 'A');
    invalid.emplace_back("a hash in capitals", remade(record));
    record = valid;
    record.recoveryKey = "5B0D8F0E-2A51-4C3E-9A5E-0E5F7B9C1D2A";
    invalid.emplace_back("a key in capitals", remade(record));
    for (const std::int64_t byteCount : {45, 47, 1382400046}) {
        record = valid;
        record.byteCount = byteCount;
        invalid.emplace_back("a byte count out of bounds", remade(record));
    }
    record = valid;
    record.inode = 0;
    invalid.emplace_back("inode 0", remade(record));
    record = valid;
    record.role = "other_role";
    invalid.emplace_back("another role", record);
    record = valid;
    record.byteCount = 48;
    invalid.emplace_back("changed without a new digest", record);
    for (const auto& [name, candidate] : invalid) {
        expectStoreError(Case::invalidAudioRecord, [&] { candidate.validate(); });
    }
    record = valid;
    record.byteCount = 1382400044;
    EXPECT_NO_THROW(remade(record).validate());
    EXPECT_EQ(Record::decoded(valid.encoded()), valid);
}

TEST(PendingVoiceNoteAudioRecoveryRecordTest, TheDigestJoinsElevenTextsWithNUL) {
    const Date before1970 = dateFromSecondsSince1970(-1.5);
    static constexpr char kJoined[] = "1\0k\0nemotron_voice_note_finalized_wav\0armed\0/a.wav\0" "7\0" "8\0" "46\0\0-1500\0-1500";
    const std::string expected = SHA256Digest::hex(std::string(kJoined, sizeof kJoined - 1));
    EXPECT_EQ(Record::digest("k", State::armed, "/a.wav", 7, 8, 46, "", before1970, before1970), expected);
}

}  // namespace
}  // namespace tandrel
