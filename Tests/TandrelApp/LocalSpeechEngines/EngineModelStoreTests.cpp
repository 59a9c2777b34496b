#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "DownloadTestSupport.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/LocalSpeechEngines/EngineModelStore.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleStore.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::ModelHostStandIn;
using Reply = ModelHostStandIn::Reply;

constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* overrideVariable = "TANDREL_TEST_ENGINE_MODEL_DIR";

std::string sha256Of(const std::string& bytes) {
    SHA256Digest digest;
    digest.update(bytes);
    return digest.finishHex();
}

// A small engine: one package of three files and one loose file.
struct EngineStore : ::testing::Test {
    ModelHostStandIn host;
    testing::DownloadBench bench;
    std::map<std::string, std::string> files{
        {"enc.mlpackage/Manifest.json", "{}"},
        {"enc.mlpackage/Data/com.apple.CoreML/model.mlmodel", "model"},
        {"enc.mlpackage/Data/com.apple.CoreML/weights/weight.bin", "weights!"},
        {"vocab.json", "[\"a\"]"},
    };
    std::string catalogue;
    std::optional<EngineModelStore> store;

    void SetUp() override {
        ::unsetenv(overrideVariable);
        ModelHostingService::setBaseAddress(host.baseURL());
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, bytes] : files) {
            list.push_back({{"relativePath", path}, {"byteCount", bytes.size()}, {"sha256", sha256Of(bytes)}});
            host.serve("/kestrune/engine/resolve/" + std::string(commit) + "/" + path, Reply::ok(bytes));
        }
        catalogue = nlohmann::json{{"repository", "kestrune/engine"}, {"commit", commit}, {"files", list}}.dump();
        makeStore(catalogue);
    }
    void TearDown() override {
        ::unsetenv(overrideVariable);
        ModelHostingService::setBaseAddress("https://huggingface.co");
    }
    void makeStore(std::string_view pinned) {
        store.emplace(EngineModelStoreDescription{"engine-model", overrideVariable, "Test Engine", {"enc.mlpackage"},
                                                  {"vocab.json"}, "Checking size...", "Downloading engine...",
                                                  "Verifying engine...", "Loading engine...", "Loading local engine...",
                                                  pinned},
                      bench.models);
    }
    std::size_t requestsFor(const std::string& path) {
        return host.requestCount("/kestrune/engine/resolve/" + std::string(commit) + "/" + path);
    }
};

TEST_F(EngineStore, DownloadsThePinnedRevisionAndInstallsItAsAnAuthenticatedBundle) {
    EXPECT_FALSE(store->isAvailableLocally());
    std::vector<std::string> statuses;
    const fs::path folder = store->resolvedDirectory(
        [&](const ModelPreparationProgress& value) { statuses.push_back(value.statusText()); }, {}, bench.environment());
    EXPECT_EQ(folder, bench.models / "engine-model" / ".authenticated" / commit);
    EXPECT_EQ(testing::readText(folder / "vocab.json"), "[\"a\"]");
    EXPECT_TRUE(store->isAvailableLocally());
    EXPECT_FALSE(fs::exists(bench.models / "engine-model" / ".partial-download"));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Checking size...");
    EXPECT_EQ(statuses.back(), "Verifying engine...");

    statuses.clear();
    EXPECT_EQ(store->resolvedDirectory([&](const ModelPreparationProgress& value) { statuses.push_back(value.statusText()); },
                                       {}, bench.environment()),
              folder);
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading engine..."});
    EXPECT_EQ(requestsFor("vocab.json"), 1u);
}

TEST_F(EngineStore, AServedFileWithOtherContentsOfThePinnedSizeIsNeverInstalled) {
    host.serve("/kestrune/engine/resolve/" + std::string(commit) + "/vocab.json", Reply::ok("[\"b\"]"));
    try {
        store->resolvedDirectory({}, {}, bench.environment());
        ADD_FAILURE() << "installed";
    } catch (const AuthenticatedModelBundleError& error) {
        EXPECT_EQ(error.errorCase(), AuthenticatedModelBundleError::Case::wrongHash);
    }
    EXPECT_FALSE(store->isAvailableLocally());
    EXPECT_FALSE(fs::exists(bench.models / "engine-model" / ".partial-download"));
}

TEST_F(EngineStore, ACatalogueWithoutRevisionOrDigestRefusesToDownload) {
    for (const char* missing : {"commit", "sha256"}) {
        auto json = nlohmann::json::parse(catalogue);
        if (std::string(missing) == "commit") {
            json["commit"] = "";
        } else {
            json["files"][0]["sha256"] = "";
        }
        const std::string text = json.dump();
        makeStore(text);
        EXPECT_FALSE(store->pinnedBundle().has_value()) << missing;
        try {
            store->resolvedDirectory({}, {}, bench.environment());
            ADD_FAILURE() << "downloaded without " << missing;
        } catch (const EngineModelNotPinnedError& error) {
            EXPECT_NE(std::string(error.what()).find("Test Engine can't be downloaded"), std::string::npos);
            EXPECT_NE(std::string(error.what()).find(overrideVariable), std::string::npos);
        }
        EXPECT_EQ(requestsFor("vocab.json"), 0u);
    }
}

TEST_F(EngineStore, ACompleteOverrideFolderWinsAndAnIncompleteOneIsPassedOver) {
    const fs::path local = bench.scratch / "local";
    for (const auto& [path, bytes] : files) {
        fs::create_directories((local / path).parent_path());
        testing::writeText(local / path, bytes);
    }
    ::setenv(overrideVariable, "", 1);
    EXPECT_FALSE(store->isAvailableLocally());
    ::setenv(overrideVariable, local.c_str(), 1);
    EXPECT_TRUE(store->isAvailableLocally());
    EXPECT_EQ(store->resolvedDirectory({}, {}, bench.environment()), local);

    // A compiled model stands in for its package.
    fs::remove_all(local / "enc.mlpackage");
    fs::create_directories(local / "enc.mlmodelc");
    testing::writeText(local / "enc.mlmodelc" / "coremldata.bin", "compiled");
    EXPECT_TRUE(store->isAvailableLocally());

    testing::writeText(local / "vocab.json", "");
    EXPECT_FALSE(store->isAvailableLocally());
    EXPECT_EQ(store->resolvedDirectory({}, {}, bench.environment()),
              bench.models / "engine-model" / ".authenticated" / commit);
}

TEST_F(EngineStore, RemoteAddressesPinTheRevisionAndIgnoreStraySlashes) {
    const std::string base = host.baseURL() + "/kestrune/engine/resolve/" + commit;
    EXPECT_EQ(store->remoteURL("enc.mlpackage/Manifest.json"), base + "/enc.mlpackage/Manifest.json?download=1");
    EXPECT_EQ(store->remoteURL("enc.mlpackage//Manifest.json/"), base + "/enc.mlpackage/Manifest.json?download=1");
}

TEST(ShippedEngineStores, ListTheirFilesAndRefuseToDownloadUntilTheirCataloguesArePinned) {
    const auto& canary = EngineModelStore::canaryQwen();
    const auto& paths = canary.requiredSourceRelativePaths();
    ASSERT_EQ(paths.size(), 19u);
    EXPECT_EQ(paths.front(), "encoder_int8.mlpackage/Manifest.json");
    EXPECT_EQ(paths[14], "canary_lm_head_int8.mlpackage/Data/com.apple.CoreML/weights/weight.bin");
    EXPECT_EQ(std::vector<std::string>(paths.end() - 4, paths.end()),
              (std::vector<std::string>{"canary_embeddings.bin", "vocab.json", "canary_mel_filter_bank.bin",
                                        "canary_mel_window.bin"}));
    EXPECT_EQ(EngineModelStore::cohereTranscribe().requiredSourceRelativePaths().size(), 12u);
    for (const EngineModelStore* shipped : {&canary, &EngineModelStore::cohereTranscribe()}) {
        if (!shipped->pinnedBundle()) {
            EXPECT_THROW(shipped->remoteURL("vocab.json"), EngineModelNotPinnedError);
        }
    }
}

}  // namespace
}  // namespace tandrel
