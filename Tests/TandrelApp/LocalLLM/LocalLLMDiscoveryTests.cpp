#include "TandrelApp/LocalLLM/LocalLLMDiscovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"

namespace tandrel {
namespace {

using ::testing::ElementsAre;
using D = LocalLLMDiscovery;

TEST(LocalLLMDiscoveryTest, FormsTheSearchAndListingAddresses) {
    ModelHostingService::setBaseAddress("https://huggingface.co");
    EXPECT_EQ(D::searchURL(" qwen coder ", 30),
              "https://huggingface.co/api/models?filter=gguf&sort=downloads&direction=-1&limit=30&search=qwen%20coder");
    EXPECT_EQ(D::searchURL(" \n", 30), "https://huggingface.co/api/models?filter=gguf&sort=downloads&direction=-1&limit=30");
    EXPECT_EQ(D::searchURL("  Llama ", 30).substr(D::searchURL("  Llama ", 30).rfind('&')), "&search=Llama");
    EXPECT_EQ(D::searchURL("a&b=c", 5), "https://huggingface.co/api/models?filter=gguf&sort=downloads&direction=-1&limit=5&search=a%26b%3Dc");
    EXPECT_EQ(D::treeURL("owner/Model-GGUF"), "https://huggingface.co/api/models/owner/Model-GGUF/tree/main");
}

TEST(LocalLLMDiscoveryTest, DecodesSearchResultsLeniently) {
    const auto results = D::decodeSearchResults(R"([
        {"id": "a/one", "downloads": 12, "likes": 3, "tags": ["gguf"], "lastModified": "2024-09-19T12:34:56.500Z"},
        {"id": 7},
        {"id": "b/two", "downloads": "12", "tags": [1], "lastModified": "2024-09-19"},
        {"likes": 1},
        {"id": "c/three", "lastModified": "2024-09-19T12:34:56+02:00"}
    ])");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].downloads, 12);
    EXPECT_EQ(results[0].likes, 3);
    EXPECT_THAT(results[0].tags, ElementsAre("gguf"));
    EXPECT_EQ(results[0].author(), "a");
    EXPECT_EQ(results[1].id, "b/two");
    EXPECT_EQ(results[1].downloads, 0);
    EXPECT_TRUE(results[1].tags.empty());
    EXPECT_FALSE(results[1].lastModified);
    ASSERT_TRUE(results[0].lastModified && results[2].lastModified);
    EXPECT_EQ(*results[0].lastModified - *results[2].lastModified, std::chrono::hours(2) + std::chrono::milliseconds(500));
    EXPECT_THROW(D::decodeSearchResults(R"({"id": "a/b"})"), Error);
    EXPECT_THROW(D::decodeSearchResults("not json"), Error);
}

TEST(LocalLLMDiscoveryTest, ParsesInternetDateTimesOnly) {
    EXPECT_EQ(D::parseDate("1970-01-01T00:01:00Z")->time_since_epoch(), std::chrono::minutes(1));
    EXPECT_TRUE(D::parseDate("2024-09-19T12:34:56.123Z"));
    for (const char* text : {"2024-09-19", "2024-09-19T12:34:56", "19.09.2024 12:00", "2024-13-19T12:34:56Z"}) {
        EXPECT_FALSE(D::parseDate(text)) << text;
    }
}

TEST(LocalLLMDiscoveryTest, TurnsAListingIntoSingleFileVariantsSmallestFirst) {
    const auto files = D::decodeTree(R"([
        {"type": "file", "path": "big-Q8_0.gguf", "size": 900, "lfs": {"oid": "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789", "size": 900}},
        {"path": "MODEL.GGUF", "size": 100},
        {"type": "directory", "path": "sub", "size": 0},
        {"type": "file", "path": "nosize.gguf"},
        {"type": "file", "path": "model-mmproj-f16.gguf", "size": 50},
        {"type": "file", "path": "model-00001-of-00002.gguf", "size": 60},
        {"type": "file", "path": "model.bin", "size": 70},
        {"type": "file", "path": "twin-a-Q4_K_M.gguf", "size": 300},
        {"type": "file", "path": "twin-b-Q4_K_M.gguf", "size": 300},
        {"size": 5}
    ])");
    EXPECT_EQ(files.size(), 7u);
    EXPECT_EQ(files[0].sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    const auto variants = D::variants("o/r", files);
    std::vector<std::string> names;
    for (const auto& variant : variants) {
        names.push_back(variant.filename);
    }
    EXPECT_THAT(names, ElementsAre("MODEL.GGUF", "twin-a-Q4_K_M.gguf", "twin-b-Q4_K_M.gguf", "big-Q8_0.gguf"));
    EXPECT_EQ(variants[0].quant, std::nullopt);
    EXPECT_EQ(variants[1].quant, "Q4_K_M");
    EXPECT_EQ(variants[1].id(), "o/r/twin-a-Q4_K_M.gguf");
    EXPECT_EQ(D::installID("o/r", variants[1].quant), D::installID("o/r", variants[2].quant));
}

TEST(LocalLLMDiscoveryTest, DerivesTokensIdsNamesAndLabels) {
    const std::pair<const char*, std::optional<std::string>> tokens[] = {
        {"qwen2.5-3b-instruct-q4_k_m.gguf", "Q4_K_M"}, {"Model-IQ4_XS.gguf", "IQ4_XS"}, {"model-f16.gguf", "F16"},
        {"model-bf16.gguf", "BF16"}, {"model.Q8_0.gguf", std::nullopt}, {"Qwen-7B.gguf", std::nullopt},
        {"model-IQ.gguf", std::nullopt}};
    for (const auto& [file, token] : tokens) {
        EXPECT_EQ(D::quantToken(file), token) << file;
    }
    EXPECT_EQ(D::installID("Owner/Model-7B-GGUF", "Q4_K_M"), "hf-owner-model-7b-gguf-q4-k-m");
    EXPECT_EQ(D::installID("Owner/Model-7B-GGUF", std::nullopt), "hf-owner-model-7b-gguf-gguf");
    EXPECT_EQ(D::displayName("Owner/Qwen2.5-Coder-7B-Instruct-GGUF"), "Qwen2.5 Coder 7B Instruct");
    EXPECT_EQ(D::displayName("owner/some__model_gguf"), "some model");
    const std::pair<std::int64_t, const char*> counts[] = {{-5, "0"},          {999, "999"},       {1000, "1.0K"},
                                                            {1234, "1.2K"},     {9960, "10.0K"},    {12'345, "12K"},
                                                            {999'999, "1000K"}, {2'500'000, "2.5M"}, {1'234'567, "1.2M"},
                                                            {3'000'000'000, "3.0B"}};
    for (const auto& [count, text] : counts) {
        EXPECT_EQ(D::compactCount(count), text) << count;
    }
    const std::pair<std::int64_t, const char*> sizes[] = {{4'683'073'184, "4.68 GB"}, {986'234'112, "986 MB"},
                                                          {999'999'999, "1000 MB"},   {1'000'000'000, "1.00 GB"},
                                                          {0, "0 MB"}};
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(D::sizeLabel(bytes), text) << bytes;
    }
}

TEST(HuggingFaceDiscoveryClientTest, FetchesFromTheHostAndReportsAFailedStatus) {
    testing::ModelHostStandIn host;
    ModelHostingService::setBaseAddress(host.baseURL());
    host.serve("/api/models", testing::ModelHostStandIn::Reply::ok(R"([{"id": "owner/Model-GGUF", "downloads": 5}])"));
    host.serve("/api/models/owner/Model-GGUF/tree/main",
               testing::ModelHostStandIn::Reply::ok(R"([{"type": "file", "path": "m-Q4_K_M.gguf", "size": 10}])"));
    HuggingFaceDiscoveryClient client;
    const auto found = testing::blockingWait(client.searchModels("model"), BackgroundPool::shared());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].downloads, 5);
    const auto files = testing::blockingWait(client.listFiles("owner/Model-GGUF"), BackgroundPool::shared());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "m-Q4_K_M.gguf");
    try {
        testing::blockingWait(client.listFiles("owner/Missing"), BackgroundPool::shared());
        ADD_FAILURE() << "no error";
    } catch (const LocalLLMDiscoveryError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_STREQ(error.what(), "Hugging Face returned HTTP 404.");
    }
    ModelHostingService::setBaseAddress("https://huggingface.co");
}

}  // namespace
}  // namespace tandrel
