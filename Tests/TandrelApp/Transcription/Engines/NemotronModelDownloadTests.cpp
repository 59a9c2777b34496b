// The streaming engine's model folder filled from a model host on loopback.
#include <gtest/gtest.h>

#include <fstream>

#include "Engines/EngineTestSupport.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/Transcription/NemotronModelDownload.hpp"
#include "TandrelApp/Transcription/NemotronModelStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Reply = testing::ModelHostStandIn::Reply;

class NemotronDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModelHostingService::setBaseAddress(host.baseURL());
        source.revision = test::pinnedCommit;
        fs::create_directories(scratch / "tmp");
        environment.temporaryDirectory = scratch / "tmp";
    }
    void TearDown() override { ModelHostingService::setBaseAddress("https://huggingface.co"); }

    std::string tree(const std::string& path) const
    {
        return "/api/models/" + source.repository + "/tree/" + test::pinnedCommit + "/" + path;
    }
    std::string file(const std::string& path) const
    {
        return "/" + source.repository + "/resolve/" + test::pinnedCommit + "/" + path;
    }
    fs::path prepare()
    {
        return NemotronModelDownload::ensureModelsDownloaded(scratch / "cache", source, progress.callback(), {},
                                                             environment);
    }

    testing::ModelHostStandIn host;
    testing::TemporaryDirectory scratch;
    NemotronModelSource source;
    DownloadEnvironment environment = DownloadEnvironment::standard();
    test::ProgressLog progress;
};

TEST_F(NemotronDownloadTest, AListingAnsweredWith404FailsNamingTheFolder)
{
    host.serve(tree("nemotron_coreml_560ms"), Reply::withStatus(404));
    try {
        prepare();
        FAIL() << "prepared without a listing";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(error.what(), "HTTP 404 downloading nemotron_coreml_560ms");
    }
}

TEST_F(NemotronDownloadTest, ListsNestedFoldersDepthFirstPublishesASortedManifestAndThenAsksNothing)
{
    const std::string weights = "nemotron_coreml_560ms/encoder/encoder_int8.mlmodelc/weights.bin";
    host.serve(tree("nemotron_coreml_560ms"),
               Reply::ok(nlohmann::json::array({{{"path", "nemotron_coreml_560ms/zz_tokenizer.json"}, {"type", "file"}, {"size", 2}},
                                                {{"path", "nemotron_coreml_560ms/encoder"}, {"type", "directory"}},
                                                {{"path", "elsewhere/file.bin"}, {"type", "file"}, {"size", 1}},
                                                {{"path", "nemotron_coreml_560ms/link"}, {"type", "symlink"}}})
                             .dump()));
    host.serve(tree("nemotron_coreml_560ms/encoder"),
               Reply::ok(nlohmann::json::array({{{"path", "nemotron_coreml_560ms/encoder/encoder_int8.mlmodelc"},
                                                 {"type", "directory"}}})
                             .dump()));
    host.serve(tree("nemotron_coreml_560ms/encoder/encoder_int8.mlmodelc"),
               Reply::ok(nlohmann::json::array({{{"path", weights}, {"type", "file"}, {"size", 7}}}).dump()));
    host.serve(file("nemotron_coreml_560ms/zz_tokenizer.json"), Reply::ok("{}"));
    host.serve(file(weights), Reply::ok("weights"));

    const auto listed = NemotronModelDownload::collectDownloadManifest(
        source.listingURL("nemotron_coreml_560ms"), scratch / "listed", "nemotron_coreml_560ms", source, {}, environment);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (ModelByteDownload{"zz_tokenizer.json", host.url(file("nemotron_coreml_560ms/zz_tokenizer.json")), 2}));
    EXPECT_EQ(listed[1].relativePath, "encoder/encoder_int8.mlmodelc/weights.bin");
    EXPECT_TRUE(fs::is_directory(scratch / "listed" / "encoder" / "encoder_int8.mlmodelc"));

    EXPECT_EQ(prepare(), scratch / "cache");
    EXPECT_TRUE(NemotronModelStore::isComplete(scratch / "cache"));
    const auto manifest = nlohmann::json::parse(test::fileBytes(scratch / "cache" / ".tandrel-download-manifest.json"));
    EXPECT_EQ(manifest, nlohmann::json({{"schemaVersion", 1},
                                        {"files",
                                         {{{"relativePath", "encoder/encoder_int8.mlmodelc/weights.bin"}, {"size", 7}},
                                          {{"relativePath", "zz_tokenizer.json"}, {"size", 2}}}}}));
    EXPECT_EQ(progress.statuses().front(), "Checking Nemotron model files...");
    EXPECT_EQ(progress.statuses().back(), "Verifying Nemotron model...");

    const auto requests = host.requestCount(tree("nemotron_coreml_560ms")) + host.requestCount(file(weights));
    test::ProgressLog second;
    EXPECT_EQ(NemotronModelDownload::ensureModelsDownloaded(scratch / "cache", source, second.callback(), {}, environment),
              scratch / "cache");
    EXPECT_EQ(host.requestCount(tree("nemotron_coreml_560ms")) + host.requestCount(file(weights)), requests);
    EXPECT_TRUE(second.statuses().empty());

    // Without its manifest the folder is listed again, but nothing of the right size is fetched.
    fs::remove(scratch / "cache" / ".tandrel-download-manifest.json");
    prepare();
    EXPECT_EQ(host.requestCount(file(weights)), 1u);
    EXPECT_TRUE(NemotronModelStore::isComplete(scratch / "cache"));
}

TEST_F(NemotronDownloadTest, RefusesEmptyListingsAndUnsafeFolders)
{
    host.serve(tree("nemotron_coreml_560ms"), Reply::ok("[]"));
    EXPECT_THROW(
        {
            try {
                prepare();
            } catch (const NemotronModelStoreError& error) {
                EXPECT_STREQ(error.what(), "Nemotron model repository returned no files.");
                throw;
            }
        },
        NemotronModelStoreError);
    host.serve(tree("nemotron_coreml_560ms"),
               Reply::ok(R"([{"path": "nemotron_coreml_560ms/../escape", "type": "directory"}])"));
    try {
        prepare();
        FAIL() << "followed an unsafe path";
    } catch (const NemotronModelStoreError& error) {
        EXPECT_STREQ(error.what(), "Nemotron model repository returned an invalid file path.");
    }
    EXPECT_FALSE(fs::exists(scratch / "escape"));
}

TEST_F(NemotronDownloadTest, WithoutAPinnedRevisionNothingIsAsked)
{
    source.revision = "main";
    EXPECT_THROW(prepare(), Error);
    EXPECT_EQ(host.requestCount("/api/models/" + source.repository + "/tree/main/nemotron_coreml_560ms"), 0u);
}

TEST_F(NemotronDownloadTest, PublishingRecordsOnlyCompleteFilesOfSafeDistinctPaths)
{
    fs::create_directories(scratch / "cache");
    std::ofstream(scratch / "cache" / "a.bin") << "abc";
    std::ofstream(scratch / "cache" / "empty.bin");
    using Case = NemotronModelStoreError::Case;
    const std::vector<std::pair<std::vector<ModelByteDownload>, Case>> refusals{
        {{}, Case::emptyRemoteManifest},
        {{{"a.bin", "", 3}, {"a.bin", "", 3}}, Case::invalidRelativePath},
        {{{"../a.bin", "", 3}}, Case::invalidRelativePath},
        {{{"empty.bin", "", std::nullopt}}, Case::incompleteFile},
        {{{"a.bin", "", 4}}, Case::incompleteFile},
        {{{"missing.bin", "", std::nullopt}}, Case::incompleteFile},
    };
    for (const auto& [downloads, expected] : refusals) {
        try {
            NemotronModelDownload::publishManifest(downloads, scratch / "cache");
            ADD_FAILURE() << "published " << downloads.size() << " downloads";
        } catch (const NemotronModelStoreError& error) {
            EXPECT_EQ(error.errorCase(), expected);
        }
        EXPECT_FALSE(fs::exists(scratch / "cache" / ".tandrel-download-manifest.json"));
    }
    EXPECT_EQ(NemotronModelDownload::downloadsNeedingRepair(
                  {{"a.bin", "", 3}, {"a.bin", "", 5}, {"a.bin", "", std::nullopt}, {"missing.bin", "", 1}, {"../x", "", 1}},
                  scratch / "cache"),
              (std::vector<ModelByteDownload>{{"a.bin", "", 5}, {"missing.bin", "", 1}}));
}

}  // namespace
}  // namespace tandrel
