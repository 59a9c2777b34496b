#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiagnosticFileTestSupport.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Case = DiagnosticArtifactError::Case;
using Security = DiagnosticArtifactSecurity;
using testing::readTextFile;
using testing::expectArtifactError;
using testing::permissionBits;
using testing::directoryNames;
using testing::writeTextFile;

const uid_t me = geteuid();
const uid_t someoneElse = geteuid() + 1;

void failingExcluder(const fs::path&) { throw std::runtime_error("no attribute here"); }

class DiagnosticArtifactSecurityTest : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return directory_ / name; }
    testing::TemporaryDirectory directory_;
};

TEST_F(DiagnosticArtifactSecurityTest, FoldersMustBeRealPrivateFoldersOfTheUser) {
    fs::create_directory(at("private"));
    fs::create_directory_symlink(at("private"), at("link"));
    fs::create_directory(at("open"));
    fs::permissions(at("open"), fs::perms(0755));

    expectArtifactError(DiagnosticArtifactError(Case::invalidDirectory), [&] { Security::ensureDirectory(at("link"), me, false); });
    expectArtifactError(DiagnosticArtifactError(Case::wrongOwner), [&] { Security::ensureDirectory(at("open"), someoneElse, false); });
    expectArtifactError(DiagnosticArtifactError(Case::invalidDirectory),
                        [&] { Security::ensureDirectory(at("missing") / "child", me, false); });
    EXPECT_FALSE(fs::exists(at("missing")));  // never more than one level

    Security::ensureDirectory(at("open"), me, false);
    EXPECT_EQ(permissionBits(at("open")), 0700u);
    Security::ensureDirectory(at("new"), me, false);
    EXPECT_EQ(permissionBits(at("new")), 0700u);
    expectArtifactError(DiagnosticArtifactError(Case::backupExclusionFailed),
                        [&] { Security::ensureDirectory(at("new"), me, true, failingExcluder); });
}

TEST_F(DiagnosticArtifactSecurityTest, ALinkInPlaceOfAFileIsNeverFollowed) {
    writeTextFile(at("target"), "keep");
    fs::create_symlink(at("target"), at("link"));

    expectArtifactError(DiagnosticArtifactError(Case::invalidFile), [&] { Security::fileSizeIfPresent(at("link"), me); });
    expectArtifactError(DiagnosticArtifactError(Case::invalidFile), [&] { Security::atomicReplace("new", at("link"), me, false); });
    expectArtifactError(DiagnosticArtifactError::systemCall(ELOOP), [&] { Security::readIfPresent(at("link"), me); });
    expectArtifactError(DiagnosticArtifactError::systemCall(ELOOP), [&] { Security::overwritePrefix("new", at("link"), me, false); });
    EXPECT_EQ(readTextFile(at("target")), "keep");
    EXPECT_TRUE(fs::is_symlink(at("link")));
}

TEST_F(DiagnosticArtifactSecurityTest, ReadsTellAMissingFileFromAnEmptyOne) {
    writeTextFile(at("empty"), "");
    writeTextFile(at("foreign"), "x");
    EXPECT_EQ(Security::readIfPresent(at("missing"), me), std::nullopt);
    EXPECT_EQ(Security::readIfPresent(at("empty"), me), std::string());
    EXPECT_EQ(Security::fileSizeIfPresent(at("missing"), me), std::nullopt);
    EXPECT_EQ(Security::fileSizeIfPresent(at("foreign"), me), 1);
    expectArtifactError(DiagnosticArtifactError(Case::wrongOwner), [&] { Security::readIfPresent(at("foreign"), someoneElse); });
}

TEST_F(DiagnosticArtifactSecurityTest, WholeFileWritesAreAllOrNothingAndLeaveNoTemporaryFile) {
    writeTextFile(at("record.json"), "old");
    Security::atomicReplace("new content", at("record.json"), me, true);
    EXPECT_EQ(readTextFile(at("record.json")), "new content");
    EXPECT_EQ(permissionBits(at("record.json")), 0600u);

    const auto failingSync = [](int) {
        errno = EIO;
        return -1;
    };
    expectArtifactError(DiagnosticArtifactError::systemCall(EIO), [&] {
        Security::atomicReplace("lost", at("record.json"), me, false, Security::defaultBackupExcluder, failingSync);
    });
    expectArtifactError(DiagnosticArtifactError(Case::backupExclusionFailed),
                        [&] { Security::atomicReplace("lost", at("record.json"), me, true, failingExcluder); });
    expectArtifactError(DiagnosticArtifactError::systemCall(EEXIST), [&] { Security::atomicCreate("lost", at("record.json"), me, false); });
    EXPECT_EQ(readTextFile(at("record.json")), "new content");

    Security::atomicCreate("first", at("created.json"), me, false);
    EXPECT_EQ(readTextFile(at("created.json")), "first");
    EXPECT_EQ(directoryNames(directory_.path()), (std::set<std::string>{"created.json", "record.json"}));
}

TEST_F(DiagnosticArtifactSecurityTest, CopiesReplaceTheDestinationAndAnswerTheSourceSize) {
    const std::string audio(200000, 'a');  // several copy chunks
    writeTextFile(at("capture.wav"), audio);
    writeTextFile(at("copy.wav"), "stale and longer than nothing");
    fs::permissions(at("copy.wav"), fs::perms(0644));

    EXPECT_EQ(Security::copyRegularFile(at("capture.wav"), at("copy.wav"), me, true), 200000);
    EXPECT_EQ(readTextFile(at("copy.wav")), audio);
    EXPECT_EQ(permissionBits(at("copy.wav")), 0600u);

    expectArtifactError(DiagnosticArtifactError::systemCall(ENOENT),
                        [&] { Security::copyRegularFile(at("missing.wav"), at("other.wav"), me, false); });
    expectArtifactError(DiagnosticArtifactError(Case::backupExclusionFailed),
                        [&] { Security::copyRegularFile(at("capture.wav"), at("excluded.wav"), me, true, failingExcluder); });
    EXPECT_FALSE(fs::exists(at("other.wav")));
    EXPECT_FALSE(fs::exists(at("excluded.wav")));  // a partial destination is removed
}

TEST_F(DiagnosticArtifactSecurityTest, APrefixOverwriteKeepsTheRestAndTheLength) {
    writeTextFile(at("capture.wav"), "HEADERpayload");
    Security::overwritePrefix("header", at("capture.wav"), me, true);
    EXPECT_EQ(readTextFile(at("capture.wav")), "headerpayload");
    EXPECT_EQ(permissionBits(at("capture.wav")), 0600u);
    expectArtifactError(DiagnosticArtifactError::systemCall(ENOENT), [&] { Security::overwritePrefix("x", at("missing.wav"), me, false); });
    EXPECT_FALSE(fs::exists(at("missing.wav")));
}

}  // namespace
}  // namespace tandrel
