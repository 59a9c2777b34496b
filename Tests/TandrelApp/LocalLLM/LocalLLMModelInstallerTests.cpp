#include "TandrelApp/LocalLLM/LocalLLMModelInstaller.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

const std::string modelBytes = "GGUF" + std::string(4000, 'm');

std::string sha256Of(const std::string& bytes) {
    SHA256Digest digest;
    digest.update(bytes);
    return digest.finishHex();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LocalLLMModelInstallerTest : public ::testing::Test {
protected:
    LocalLLMModelInstallerTest() {
        ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
        ModelHostingService::setBaseAddress("https://huggingface.co");
        artifact.id = "pinned-model";
        artifact.repository = "owner/Pinned-GGUF";
        artifact.commit = "0123456789abcdef0123456789abcdef01234567";
        artifact.filename = "pinned-Q4_K_M.gguf";
        artifact.byteCount = static_cast<std::int64_t>(modelBytes.size());
        artifact.sha256 = sha256Of(modelBytes);
        pinned.id = artifact.id;
        pinned.label = "Pinned";
        pinned.filename = artifact.filename;
        pinned.authenticatedArtifact = artifact;
        plain.id = "hf-owner-model-gguf-q4-k-m";
        plain.label = "Model";
        plain.filename = "model-Q4_K_M.gguf";
        fs::create_directories(plain.cacheDirectory());
    }
    ~LocalLLMModelInstallerTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    fs::path download(const std::string& bytes) {
        const fs::path file = home / "tmp" / (std::to_string(downloads++) + ".gguf.tmp");
        writeFile(file, bytes);
        return file;
    }
    void install(const fs::path& file, const LocalLLMOption& option) {
        testing::blockingWait(LocalLLMModelInstaller::installDownloadedFile(file, option), BackgroundPool::shared());
    }

    testing::TemporaryDirectory home;
    AuthenticatedModelArtifact artifact;
    LocalLLMOption pinned;
    LocalLLMOption plain;
    int downloads = 0;
};

TEST_F(LocalLLMModelInstallerTest, APinnedDownloadCountsAsInstalledOnlyWhenItMatchesItsRecord) {
    struct Case {
        const char* name;
        std::string bytes;
        AuthenticatedModelArtifactError::Case expected;
    };
    const Case cases[] = {
        {"one byte short", modelBytes.substr(1), AuthenticatedModelArtifactError::Case::wrongSize},
        {"other bytes", "GGUF" + std::string(4000, 'x'), AuthenticatedModelArtifactError::Case::wrongHash},
    };
    for (const Case& each : cases) {
        const fs::path file = download(each.bytes);
        try {
            install(file, pinned);
            ADD_FAILURE() << each.name << ": installed";
        } catch (const AuthenticatedModelArtifactError& error) {
            EXPECT_EQ(error.errorCase(), each.expected) << each.name;
        }
        EXPECT_FALSE(fs::exists(file)) << each.name;
        EXPECT_FALSE(pinned.isPresent()) << each.name;
    }
    const fs::path file = download(modelBytes);
    install(file, pinned);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(pinned.isPresent());
    EXPECT_EQ(readFile(pinned.modelURL()), modelBytes);
}

TEST_F(LocalLLMModelInstallerTest, ACancelledCallerLeavesNeitherAVerifiedCopyNorTheDownload) {
    const fs::path file = download(modelBytes);
    Task<void> install = LocalLLMModelInstaller::installDownloadedFile(file, pinned);
    install.cancel();
    EXPECT_THROW(testing::blockingWait(install, BackgroundPool::shared()), CancellationError);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(pinned.isPresent());
    EXPECT_TRUE(fs::is_empty(pinned.cacheDirectory() / ".authenticated") ||
                !fs::exists(pinned.cacheDirectory() / ".authenticated" / artifact.commit));
}

TEST_F(LocalLLMModelInstallerTest, ABrowserModelIsMovedIntoItsFolderReplacingAnEarlierCopyAndAnyLeftover) {
    writeFile(plain.cacheDirectory() / ".model-Q4_K_M.gguf.download", "interrupted");
    install(download("GGUF first"), plain);
    EXPECT_EQ(readFile(plain.modelURL()), "GGUF first");
    const fs::path second = download("GGUF second");
    install(second, plain);
    EXPECT_EQ(readFile(plain.modelURL()), "GGUF second");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(plain.cacheDirectory() / ".model-Q4_K_M.gguf.download"));

    // A download that is gone already: the call fails and leaves nothing of this attempt.
    fs::remove(plain.modelURL());
    EXPECT_THROW(install(home / "tmp" / "vanished.gguf.tmp", plain), std::exception);
    EXPECT_TRUE(fs::is_empty(plain.cacheDirectory()));
}

TEST_F(LocalLLMModelInstallerTest, LegacyFilesAreAdoptedOnlyWhenTheyMatchTheirRecord) {
    const fs::path cache = pinned.cacheDirectory();
    const fs::path legacy = cache / artifact.filename;
    struct Case {
        const char* name;
        std::string legacyBytes;
        bool verifiedBefore;
        bool adopted;
    };
    const Case cases[] = {
        {"only a matching legacy file", modelBytes, false, true},
        {"a legacy file one byte short", modelBytes.substr(1), false, false},
        {"a legacy file of the right size and another digest", "GGUF" + std::string(4000, 'x'), false, false},
        {"a verified copy and a leftover legacy file", modelBytes, true, true},
    };
    for (const Case& each : cases) {
        fs::remove_all(cache);
        if (each.verifiedBefore) {
            install(download(modelBytes), pinned);
        }
        writeFile(legacy, each.legacyBytes);
        testing::blockingWait(FixedModelLegacyMigration::adoptAll({{artifact, cache}}), BackgroundPool::shared());
        EXPECT_EQ(fs::exists(legacy), !each.adopted) << each.name;
        EXPECT_EQ(pinned.isPresent(), each.adopted || each.verifiedBefore) << each.name;
        EXPECT_TRUE(fs::is_directory(cache / ".authenticated")) << each.name;
    }
    // A record without a verified copy or legacy file gets its folders all the same.
    fs::remove_all(cache);
    FixedModelLegacyMigration::adopt(artifact, cache);
    EXPECT_TRUE(fs::is_directory(cache / ".authenticated"));
    EXPECT_FALSE(pinned.isPresent());
}

TEST(FixedModelLegacyMigrationTest, VisitsThePostProcessorsTheLocalModelsAndTheEchoCanceller) {
    std::vector<std::string> folders;
    for (const auto& [artifact, cache] : FixedModelLegacyMigration::pinnedTargets()) {
        folders.push_back(cache.filename().string());
    }
    EXPECT_THAT(folders, ::testing::ElementsAre("postproc-qwen35-postproc-v3", "postproc-qwen3-postproc-v2",
                                                "postproc-qwen35-0.8b", "llm-qwen25-3b-instruct", "llm-llama32-3b-instruct",
                                                "llm-qwen25-7b-instruct", "localvqe"));
}

}  // namespace
}  // namespace tandrel
