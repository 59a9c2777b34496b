#include <gtest/gtest.h>

#include "DownloadTestSupport.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelByteDownload.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using CacheError = ExactSizeModelCache::CacheError;
using testing::ModelHostStandIn;
using Reply = ModelHostStandIn::Reply;

const std::vector<std::string> required{"a/model.bin", "vocab.json"};

struct ExactSizeCache : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path folder = scratch / "model";
    std::vector<ModelByteDownload> downloads{{"a/model.bin", "http://unused/a", 5}, {"vocab.json", "http://unused/v", 2}};

    void SetUp() override {
        fs::create_directories(folder / "a");
        testing::writeText(folder / "a/model.bin", "12345");
        testing::writeText(folder / "vocab.json", "{}");
    }
    void writeManifest(const std::string& text) { testing::writeText(folder / ".manifest.json", text); }
};

TEST_F(ExactSizeCache, IsCompleteOnlyWhenTheManifestListsExactlyTheRequiredFilesAtTheirSizes) {
    writeManifest(ExactSizeModelCache::manifest(downloads, required).encoded());
    EXPECT_TRUE(ExactSizeModelCache::isComplete(folder, required, ".manifest.json"));
    struct Case {
        const char* name;
        std::string manifest;
    };
    const std::vector<Case> cases{
        {"schema 2", R"({"schemaVersion":2,"files":[{"relativePath":"a/model.bin","size":5},{"relativePath":"vocab.json","size":2}]})"},
        {"one entry too few", R"({"schemaVersion":1,"files":[{"relativePath":"vocab.json","size":2}]})"},
        {"a zero size", R"({"schemaVersion":1,"files":[{"relativePath":"a/model.bin","size":0},{"relativePath":"vocab.json","size":2}]})"},
        {"a repeated path", R"({"schemaVersion":1,"files":[{"relativePath":"vocab.json","size":2},{"relativePath":"vocab.json","size":2}]})"},
        {"a path not required", R"({"schemaVersion":1,"files":[{"relativePath":"a/model.bin","size":5},{"relativePath":"other","size":2}]})"},
        {"a wrong size", R"({"schemaVersion":1,"files":[{"relativePath":"a/model.bin","size":6},{"relativePath":"vocab.json","size":2}]})"},
        {"not JSON", "{"},
    };
    for (const auto& test : cases) {
        writeManifest(test.manifest);
        EXPECT_FALSE(ExactSizeModelCache::isComplete(folder, required, ".manifest.json")) << test.name;
    }
}

TEST_F(ExactSizeCache, RefusesRequiredListsWithUnsafeOrRepeatedPaths) {
    writeManifest(ExactSizeModelCache::manifest(downloads, required).encoded());
    for (const std::vector<std::string>& list : std::vector<std::vector<std::string>>{
             {"vocab.json", "vocab.json"}, {""}, {"a/../b"}, {"/a"}, {"a/"}, {"a//b"}, {}}) {
        EXPECT_FALSE(ExactSizeModelCache::isComplete(folder, list, ".manifest.json"));
        try {
            ExactSizeModelCache::manifest(downloads, list);
            ADD_FAILURE() << "accepted";
        } catch (const CacheError& error) {
            EXPECT_EQ(error.errorCase(), CacheError::Case::invalidRequiredFiles);
        }
    }
}

TEST_F(ExactSizeCache, RepairsOnlyFilesThatAreMissingOrOfAnotherSize) {
    EXPECT_TRUE(ExactSizeModelCache::downloadsNeedingRepair(downloads, folder, required).empty());
    testing::writeText(folder / "a/model.bin", "123");
    EXPECT_EQ(ExactSizeModelCache::downloadsNeedingRepair(downloads, folder, required),
              std::vector<ModelByteDownload>{downloads[0]});
    fs::remove(folder / "vocab.json");
    testing::writeText(scratch / "elsewhere", "{}");
    fs::create_symlink(scratch / "elsewhere", folder / "vocab.json");
    EXPECT_EQ(ExactSizeModelCache::downloadsNeedingRepair(downloads, folder, required).size(), 2u);
    auto unknown = downloads;
    unknown[1].size.reset();
    EXPECT_THROW(ExactSizeModelCache::manifest(unknown, required), CacheError);
}

TEST(ModelByteDownloads, ReportOneProgressLineForTheWholeList) {
    ModelHostStandIn host;
    host.serve("/f/a", Reply::ok(std::string(100, 'a')));
    host.serve("/f/b", Reply::ok(std::string(300, 'b')));
    testing::DownloadBench bench;
    std::mutex lock;
    std::vector<ModelPreparationProgress> values;
    const std::vector<ModelByteDownload> downloads{{"a", host.url("/f/a"), 100}, {"sub/b", host.url("/f/b"), 300}};
    const auto failure = bench.run([&] {
        downloadModelByteFiles(downloads, bench.models, "Downloading model...", [&](const ModelPreparationProgress& v) {
            std::lock_guard guard(lock);
            values.push_back(v);
        }, {}, {}, bench.environment());
    });
    ASSERT_FALSE(failure);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.front().completedBytes, 0);
    EXPECT_EQ(values.front().fraction, 0.0);
    EXPECT_EQ(values.back().completedBytes, 400);
    EXPECT_EQ(values.back().fraction, 1.0);
    for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_GE(*values[i].completedBytes, *values[i - 1].completedBytes);
        EXPECT_EQ(values[i].totalBytes, 400);
    }
    EXPECT_EQ(testing::readText(bench.models / "sub/b"), std::string(300, 'b'));
}

TEST(ModelByteDownloads, WithAnUnknownSizeShowOnlyTheStatusAndTheRetryLine) {
    ModelHostStandIn host;
    host.serve("/f/a", {Reply::withStatus(500), Reply::ok("aa")});
    testing::DownloadBench bench;
    std::vector<ModelPreparationProgress> values;
    std::mutex lock;
    const auto failure = bench.run([&] {
        downloadModelByteFiles({{"a", host.url("/f/a"), std::nullopt}}, bench.models, "Downloading model...",
                               [&](const ModelPreparationProgress& v) {
                                   std::lock_guard guard(lock);
                                   values.push_back(v);
                               },
                               {}, {}, bench.environment());
    });
    ASSERT_FALSE(failure);
    bool sawRetry = false;
    for (const auto& value : values) {
        EXPECT_FALSE(value.fraction.has_value());
        EXPECT_FALSE(value.totalBytes.has_value());
        sawRetry = sawRetry || value.status == "Retrying model download...";
    }
    EXPECT_TRUE(sawRetry);
}

TEST(ModelByteDownloads, TheRemoteSizeIsOnlyAnExactAnnouncedLength) {
    ModelHostStandIn host;
    host.serve("/sized", Reply::ok(std::string(42, 'x')));
    host.serve("/chunked", Reply::ok("abc").withoutLength());
    host.serve("/empty", Reply::ok(""));
    EXPECT_EQ(remoteModelContentLength(host.url("/sized")), 42);
    EXPECT_EQ(remoteModelContentLength(host.url("/missing")), std::nullopt);
    EXPECT_EQ(remoteModelContentLength(host.url("/chunked")), std::nullopt);
    EXPECT_EQ(remoteModelContentLength(host.url("/empty")), std::nullopt);
    EXPECT_EQ(aggregateModelDownloadBytes({100, 300}), 400);
    EXPECT_EQ(aggregateModelDownloadBytes({100, std::nullopt}), std::nullopt);
    EXPECT_EQ(aggregateModelDownloadBytes({}), std::nullopt);
    EXPECT_EQ(aggregateModelDownloadBytes({std::numeric_limits<std::int64_t>::max(), 1}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
