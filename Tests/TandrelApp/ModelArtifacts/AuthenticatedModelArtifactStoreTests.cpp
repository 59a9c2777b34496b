#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ArtifactTestSupport.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelWork.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Store = AuthenticatedModelArtifactStore;
using testing::modeOf;

const std::string weights = "GGUF pinned weights";

AuthenticatedModelArtifact artifactFor(const std::string& contents) {
    AuthenticatedModelArtifact artifact;
    artifact.id = "qwen3B";
    artifact.repository = "kestrune/qwen-gguf";
    artifact.commit = testing::pinnedCommit;
    artifact.filename = "model.gguf";
    artifact.byteCount = static_cast<std::int64_t>(contents.size());
    artifact.sha256 = testing::sha256Of(contents);
    return artifact;
}

struct ArtifactStore : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path cache = scratch / "models" / "llm-qwen3B";
    AuthenticatedModelArtifact artifact = artifactFor(weights);
    fs::path ready = cache / ".authenticated" / testing::pinnedCommit;

    fs::path download(const std::string& contents) {
        static int counter = 0;
        const fs::path file = scratch / ("download-" + std::to_string(++counter));
        testing::writeText(file, contents);
        return file;
    }
    AuthenticatedModelArtifactError::Case failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const AuthenticatedModelArtifactError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no artifact error";
        return AuthenticatedModelArtifactError::Case::io;
    }
};

TEST_F(ArtifactStore, InstallsAnOwnerOnlyFileInItsAuthenticatedFolder) {
    const fs::path source = download(weights);
    const fs::path installed = Store::installDownloadedFile(source, artifact, cache);
    EXPECT_EQ(installed, ready / "model.gguf");
    EXPECT_EQ(modeOf(installed), 0600u);
    EXPECT_EQ(modeOf(ready), 0700u);
    EXPECT_EQ(modeOf(cache / ".authenticated"), 0700u);
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_EQ(modeOf(ready / "artifact.ready.json"), 0600u);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(Store::isReady(artifact, cache));
    EXPECT_EQ(Store::authenticateForRuntime(artifact, cache), installed);
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".staging-"), 0u);
}

TEST_F(ArtifactStore, AWrongDigestFailsAndKeepsTheOldCopy) {
    Store::installDownloadedFile(download(weights), artifact, cache);
    std::string tampered = weights;
    tampered[0] = 'X';
    // The same pinned artifact, a download with other contents of the same size.
    EXPECT_EQ(failureOf([&] { Store::installDownloadedFile(download(tampered), artifact, cache); }),
              AuthenticatedModelArtifactError::Case::wrongHash);
    EXPECT_EQ(testing::readText(ready / "model.gguf"), weights);
    EXPECT_TRUE(Store::isReady(artifact, cache));
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".staging-"), 0u);
}

TEST_F(ArtifactStore, RefusesDescriptorsThatPinNothingOrNameUnsafeFiles) {
    struct Case {
        const char* name;
        std::function<void(AuthenticatedModelArtifact&)> change;
    };
    const std::vector<Case> cases{
        {"a moving branch", [](auto& a) { a.commit = "main"; }},
        {"a 39-digit commit", [](auto& a) { a.commit.pop_back(); }},
        {"a path in the file name", [](auto& a) { a.filename = "../model.gguf"; }},
        {"an empty file", [](auto& a) { a.byteCount = 0; }},
        {"a short digest", [](auto& a) { a.sha256.pop_back(); }},
        {"another schema", [](auto& a) { a.schemaVersion = 2; }},
    };
    for (const auto& test : cases) {
        AuthenticatedModelArtifact changed = artifact;
        test.change(changed);
        EXPECT_FALSE(Store::validateManifestShape(changed)) << test.name;
        EXPECT_EQ(failureOf([&] { Store::installDownloadedFile(download(weights), changed, cache); }),
                  AuthenticatedModelArtifactError::Case::invalidManifest)
            << test.name;
    }
    AuthenticatedModelArtifact upperCase = artifact;
    for (char& c : upperCase.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(Store::validateManifestShape(upperCase));
    EXPECT_EQ(failureOf([&] { Store::installDownloadedFile(download(weights), upperCase, cache); }),
              AuthenticatedModelArtifactError::Case::wrongHash);
}

TEST_F(ArtifactStore, ATamperedReadyCopyIsNotReadyOrFailsAtLoad) {
    Store::installDownloadedFile(download(weights), artifact, cache);
    fs::permissions(ready / "model.gguf", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_FALSE(Store::isReady(artifact, cache, false));
    fs::permissions(ready / "model.gguf", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_TRUE(Store::isReady(artifact, cache, false));

    std::string damaged = weights;
    damaged.back() = '!';
    testing::writeText(ready / "model.gguf", damaged);
    EXPECT_TRUE(Store::isReady(artifact, cache, false));
    EXPECT_EQ(failureOf([&] { Store::authenticateForRuntime(artifact, cache); }),
              AuthenticatedModelArtifactError::Case::wrongHash);
}

TEST_F(ArtifactStore, AdoptsAVerifiedLegacyFileAndRemovesIt) {
    fs::create_directories(cache);
    testing::writeText(cache / "model.gguf", weights);
    EXPECT_TRUE(Store::isReady(artifact, cache));
    EXPECT_FALSE(fs::exists(cache / "model.gguf"));
    EXPECT_EQ(testing::readText(ready / "model.gguf"), weights);
}

TEST_F(ArtifactStore, TwoProcessesInstallingAtOnceLeaveOneCopyThatTheSecondReuses) {
    const fs::path first = download(weights);
    const fs::path second = download(weights);
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (const fs::path& source : {first, second}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(results[0]);
            int status = 1;
            try {
                const fs::path installed = Store::installDownloadedFile(source, artifact, cache);
                struct stat folder {};
                ::stat(installed.parent_path().c_str(), &folder);
                const auto inode = static_cast<unsigned long long>(folder.st_ino);
                status = ::write(results[1], &inode, sizeof inode) == sizeof inode ? 0 : 1;
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(results[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    unsigned long long inodes[2] = {};
    EXPECT_EQ(::read(results[0], inodes, sizeof inodes), static_cast<ssize_t>(sizeof inodes));
    ::close(results[0]);
    EXPECT_EQ(inodes[0], inodes[1]);
    EXPECT_TRUE(fs::is_directory(ready));
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".invalid-"), 0u);
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".staging-"), 0u);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(ArtifactStore, TheBackgroundInstallVerifiesOffTheCallersExecutorAndStopsWhenCancelled) {
    auto& pool = BackgroundPool::shared();
    EXPECT_EQ(testing::blockingWait(AuthenticatedModelArtifactWork::installDownloadedFile(download(weights), artifact, cache),
                                    pool),
              ready / "model.gguf");

    fs::remove_all(cache);
    auto cancelled = AuthenticatedModelArtifactWork::installDownloadedFile(download(weights), artifact, cache);
    cancelled.cancel();
    EXPECT_THROW(testing::blockingWait(cancelled, pool), CancellationError);
    EXPECT_FALSE(Store::isReady(artifact, cache, false));
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".staging-"), 0u);
}

}  // namespace
}  // namespace tandrel
