#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using DeletionCase = MeetingMediaDeletionFileError::Case;
using DeletionKind = MeetingMediaDeletionBoundary::Kind;
using Resolution = MeetingMediaDeletionResolution;

struct HookFault : std::runtime_error {
    HookFault() : std::runtime_error("hook") {}
};

void expectFileError(const std::function<void()>& body, DeletionCase expected) {
    try {
        body();
        ADD_FAILURE() << "expected a deletion file error";
    } catch (const MeetingMediaDeletionFileError& error) {
        EXPECT_EQ(error.errorCase(), expected) << error.token();
    }
}

class MeetingMediaDeletionOutboxFileStoreTests : public ::testing::Test {
protected:
    MeetingMediaDeletionOutboxFileStoreTests() {
        fs::create_directories(recordings());
        for (const fs::path& folder : {support(), recordings(), temporary()}) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0700);
        }
    }
    fs::path support() const { return directory_ / "support"; }
    fs::path recordings() const { return support() / "meeting-recordings" / "42"; }
    fs::path temporary() const { return directory_ / "artifacts"; }
    fs::path media() const { return recordings() / "meeting.wav"; }
    fs::path write(const fs::path& file, const std::string& content) const {
        testing::writeTextFile(file, content);
        ::chmod(file.c_str(), 0600);
        return file;
    }

    MeetingMediaDeletionOutboxFileStore store(std::vector<MeetingMediaDeletionBoundary>* seen = nullptr,
                                              std::optional<DeletionKind> failAt = std::nullopt) const {
        MeetingMediaDeletionFileOperations operations;
        operations.boundaryHook = [seen, failAt](const MeetingMediaDeletionBoundary& boundary) {
            if (seen) {
                seen->push_back(boundary);
            }
            if (failAt == boundary.kind) {
                throw HookFault();
            }
        };
        return MeetingMediaDeletionOutboxFileStore(support(), temporary(), {}, {}, operations);
    }

    MeetingMediaDeletionIdentity captured(const fs::path& file) const {
        const MeetingMediaDeletionSnapshot snapshot = store().captureSnapshot({file.string()});
        EXPECT_EQ(snapshot.identities.size(), 1u);
        return snapshot.identities.at(0);
    }

    testing::TemporaryDirectory directory_;
};

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, UnchangedEvidenceRemovesTheFileAtEveryBoundaryInOrder) {
    write(media(), "meeting audio");
    const MeetingMediaDeletionIdentity identity = captured(media());
    EXPECT_EQ(identity.byteCount, 13);
    EXPECT_EQ(identity.parentPath, recordings().string());
    EXPECT_EQ(identity.rootPath, support().string());

    std::vector<MeetingMediaDeletionBoundary> seen;
    EXPECT_EQ(store(&seen).resolveEvidence(identity, std::nullopt), Resolution::removed);
    EXPECT_FALSE(fs::exists(media()));
    EXPECT_EQ(seen, (std::vector<MeetingMediaDeletionBoundary>{{DeletionKind::beforeCleanup, ""},
                                                              {DeletionKind::beforeIdentityValidation, media().string()},
                                                              {DeletionKind::afterUnlink, media().string()},
                                                              {DeletionKind::afterParentSync, recordings().string()}}));
    seen.clear();
    EXPECT_EQ(store(&seen).resolveEvidence(identity, std::nullopt), Resolution::absentOrReplaced);
    EXPECT_EQ(seen.back(), (MeetingMediaDeletionBoundary{DeletionKind::afterParentSync, recordings().string()}));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, ANameThatNoLongerHoldsTheCapturedFileIsLeftAlone) {
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"same size, other bytes", [&] { testing::writeTextFile(media(), "MEETING AUDIO"); }},
        {"same content, new inode",
         [&] {
             write(recordings() / "copy", "meeting audio");
             fs::rename(recordings() / "copy", media());
         }},
        {"longer", [&] { testing::writeTextFile(media(), "meeting audio, longer"); }},
        {"group-writable", [&] { ::chmod(media().c_str(), 0620); }},
        {"a link in its place",
         [&] {
             write(recordings() / "elsewhere.wav", "meeting audio");
             fs::remove(media());
             fs::create_symlink(recordings() / "elsewhere.wav", media());
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        fs::remove(media());
        write(media(), "meeting audio");
        const MeetingMediaDeletionIdentity identity = captured(media());
        change();
        EXPECT_EQ(store().resolveEvidence(identity, std::nullopt), Resolution::absentOrReplaced);
        EXPECT_TRUE(fs::exists(fs::symlink_status(media())));
    }
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, AReplacedFolderAboveTheFileFailsAndRemovesNothing) {
    write(media(), "meeting audio");
    const MeetingMediaDeletionIdentity identity = captured(media());
    const fs::path moved = support() / "meeting-recordings" / "moved";
    fs::rename(recordings(), moved);
    fs::create_directory(recordings());
    ::chmod(recordings().c_str(), 0700);
    write(media(), "meeting audio");
    expectFileError([&] { store().resolveEvidence(identity, std::nullopt); }, DeletionCase::invalidIdentity);
    EXPECT_TRUE(fs::exists(media()));

    fs::remove_all(recordings());
    fs::create_symlink(moved, recordings());
    expectFileError([&] { store().resolveEvidence(identity, std::nullopt); }, DeletionCase::invalidPath);
    EXPECT_TRUE(fs::exists(moved / "meeting.wav"));
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, AbsenceEvidenceOnlyMakesTheFolderDurableAgain) {
    const MeetingMediaDeletionSnapshot snapshot =
        store().captureSnapshot({media().string(), (support() / "meeting-recordings" / "9" / "gone.wav").string()});
    ASSERT_EQ(snapshot.absences.size(), 2u);
    const MeetingMediaDeletionAbsence& inExistingFolder = snapshot.absences[0];  // ".../42/..." sorts first
    const MeetingMediaDeletionAbsence& inMissingFolder = snapshot.absences[1];
    EXPECT_EQ(inExistingFolder.path, media().string());
    EXPECT_NE(inExistingFolder.parentInode, 0u);
    EXPECT_EQ(inMissingFolder.parentInode, 0u) << "the folder 9 does not exist";

    write(media(), "appeared since");
    EXPECT_EQ(store().resolveEvidence(std::nullopt, inExistingFolder), Resolution::absentOrReplaced);
    EXPECT_TRUE(fs::exists(media())) << "the name is never looked at";
    EXPECT_EQ(store().resolveEvidence(std::nullopt, inMissingFolder), Resolution::absentOrReplaced);
    fs::remove_all(recordings());
    expectFileError([&] { store().resolveEvidence(std::nullopt, inExistingFolder); }, DeletionCase::invalidIdentity);

    std::vector<MeetingMediaDeletionBoundary> seen;
    expectFileError([&] { store(&seen).resolveEvidence(std::nullopt, std::nullopt); }, DeletionCase::invalidEvidence);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, CaptureWorksOnlyOnOwnedFilesBelowTheManagedFolders) {
    write(support() / "recorder.db", "library");
    fs::create_directory(recordings() / "folder.wav");
    write(recordings() / "target.wav", "x");
    fs::create_symlink(recordings() / "target.wav", recordings() / "link.wav");
    const std::vector<std::pair<std::string, DeletionCase>> refused{
        {"relative.wav", DeletionCase::invalidPath},
        {(support() / "recorder.db").string(), DeletionCase::unmanagedPath},
        {(support() / "meeting-recordings").string(), DeletionCase::unmanagedPath},
        {(directory_ / "elsewhere.wav").string(), DeletionCase::unmanagedPath},
        {(recordings() / "folder.wav").string(), DeletionCase::invalidIdentity},
    };
    for (const auto& [path, expected] : refused) {
        SCOPED_TRACE(path);
        expectFileError([&] { store().captureSnapshot({path}); }, expected);
    }
    try {
        store().captureSnapshot({(recordings() / "link.wav").string()});
        ADD_FAILURE() << "a link at a media path must not be followed";
    } catch (const platform::SystemError& error) {
        EXPECT_EQ(error.errorNumber(), ELOOP);
    }
    const fs::path source = write(temporary() / "chunk.wav", "chunk");
    EXPECT_EQ(store().captureSnapshot({source.string()}).identities.at(0).rootPath, temporary().string());
    expectFileError([&] {
        MeetingMediaDeletionOutboxFileStore(support(), temporary(), {directory_ / "outside"});
    }, DeletionCase::unmanagedPath);
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, AnotherInstallationsRecordingsAreOnlyNamedNeverExamined) {
    const fs::path other = directory_ / "other-support";
    const MeetingMediaDeletionOutboxFileStore withRetained(support(), temporary(), {}, {other});
    const std::string retained = (other / "meeting-recordings" / "1" / "never-created.wav").string();
    write(media(), "meeting audio");
    const MeetingMediaDeletionSnapshot snapshot = withRetained.captureSnapshot({retained, media().string(), media().string() + "/../meeting.wav"});
    EXPECT_EQ(snapshot.retainedExternalPaths, std::set<std::string>{retained});
    ASSERT_EQ(snapshot.identities.size(), 2u) << "two spellings of one managed file give two equal records";
    EXPECT_EQ(snapshot.identities[0], snapshot.identities[1]);
    expectFileError([&] {
        withRetained.captureSnapshot({retained, (other / "meeting-recordings" / "1" / "x" / ".." / "never-created.wav").string()});
    }, DeletionCase::invalidEvidence);
}

TEST_F(MeetingMediaDeletionOutboxFileStoreTests, AHookFailureAfterTheUnlinkLeavesTheFileRemoved) {
    write(media(), "meeting audio");
    const MeetingMediaDeletionIdentity identity = captured(media());
    EXPECT_THROW(store(nullptr, DeletionKind::afterUnlink).resolveEvidence(identity, std::nullopt), HookFault);
    EXPECT_FALSE(fs::exists(media()));
    EXPECT_EQ(store().resolveEvidence(identity, std::nullopt), Resolution::absentOrReplaced);
}

}  // namespace
}  // namespace tandrel
