#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr double catalogGiB = 1024.0 * 1024.0 * 1024.0;

std::vector<std::string> idsOf(const std::vector<LocalLLMOption>& options) {
    std::vector<std::string> ids;
    for (const LocalLLMOption& option : options) {
        ids.push_back(option.id);
    }
    return ids;
}

LocalLLMSidecar sidecar(const std::string& id, const std::string& label, const std::string& repo = "owner/Model-GGUF",
                        const std::string& filename = "model-Q4_K_M.gguf") {
    LocalLLMSidecar value;
    value.id = id;
    value.label = label;
    value.quant = "Q4_K_M";
    value.filename = filename;
    value.sizeLabel = "1.93 GB";
    value.sourceRepo = repo;
    value.contextTokens = 8192;
    value.approxRAMGB = 3.1;
    return value;
}

// Each test has its own cache home, so the models root is empty at start.
class LocalLLMCatalogTest : public ::testing::Test {
protected:
    LocalLLMCatalogTest() {
        ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
        ModelHostingService::setBaseAddress("https://huggingface.co");
    }
    ~LocalLLMCatalogTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    // A browser-installed model: its sidecar and its GGUF file.
    void install(const LocalLLMSidecar& value, bool withFile = true) {
        value.write(LocalLLMOption::modelsRoot());
        if (withFile) {
            std::ofstream(LocalLLMOption::modelsRoot() / ("llm-" + value.id) / value.filename) << "GGUF";
        }
    }

    testing::TemporaryDirectory home;
};

TEST(FixedModelArtifactsTest, TheSevenRecordsNameTheirFilesAndStayUnavailableUntilTheirRevisionIsRecorded) {
    const std::vector<const AuthenticatedModelArtifact*> records{
        &FixedModelArtifacts::localVQE(),    &FixedModelArtifacts::postProcessorV2(), &FixedModelArtifacts::qwen35PostProcessor(),
        &FixedModelArtifacts::postProcessorV3(), &FixedModelArtifacts::qwen3B(),      &FixedModelArtifacts::llama3B(),
        &FixedModelArtifacts::qwen7B()};
    std::set<std::string> ids;
    for (const AuthenticatedModelArtifact* record : records) {
        EXPECT_EQ(record->schemaVersion, 1);
        ids.insert(record->id);
        EXPECT_EQ(record->filename.find('/'), std::string::npos);
        // Without commit, size and digest nothing is fetched or installed for it.
        EXPECT_FALSE(AuthenticatedModelArtifactStore::validateManifestShape(*record)) << record->id;
    }
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(FixedModelArtifacts::qwen7B().repository, "meridew/Qwen2.5-7B-Instruct-GGUF");
}

TEST_F(LocalLLMCatalogTest, TheBuiltInsComeFirstAndAreNotOfferedWithoutTheirPinnedRevision) {
    EXPECT_THAT(idsOf(LocalLLMOption::allAvailable()),
                ElementsAre("qwen25-3b-instruct", "llama32-3b-instruct", "qwen25-7b-instruct"));
    EXPECT_EQ(LocalLLMOption::defaultOption().label, "Qwen2.5 3B Instruct");
    const LocalLLMOption& qwen7B = LocalLLMOption::qwen7B();
    EXPECT_EQ(qwen7B.approxRAMGB, 6.5);
    EXPECT_EQ(qwen7B.sizeLabel, "~4.7 GB");
    EXPECT_EQ(qwen7B.symbol, "cpu");
    EXPECT_EQ(qwen7B.filename, "Qwen2.5-7B-Instruct-Q4_K_M.gguf");
    EXPECT_EQ(qwen7B.cacheDirectory(), home.path() / "tandrel/models/llm-qwen25-7b-instruct");
    EXPECT_THAT(qwen7B.modelURL().string(),
                ::testing::StartsWith((qwen7B.cacheDirectory() / ".authenticated").string()));
    EXPECT_EQ(qwen7B.modelURL().filename(), qwen7B.filename);
    ASSERT_TRUE(qwen7B.downloadUnavailableReason());
    EXPECT_THAT(*qwen7B.downloadUnavailableReason(), HasSubstr("Qwen2.5 7B Instruct cannot be downloaded"));
    EXPECT_TRUE(LocalLLMOption::downloadedIDs().empty());
}

TEST_F(LocalLLMCatalogTest, ListsBrowserModelsWithAValidSidecarAndTheirFileSortedByLabel) {
    install(sidecar("hf-b", "beta"));
    install(sidecar("hf-g", "gamma"));
    install(sidecar("hf-a", "Alpha"));
    // Every one of these is ignored.
    LocalLLMSidecar otherID = sidecar("hf-x", "wrong folder");
    otherID.write(LocalLLMOption::modelsRoot());
    fs::rename(LocalLLMOption::modelsRoot() / "llm-hf-x", LocalLLMOption::modelsRoot() / "llm-hf-y");
    install(sidecar("qwen25-3b-instruct", "built-in id"));
    install(sidecar("hf-dup", "a built-in file", "MERIDEW/qwen2.5-3b-instruct-gguf", "Qwen2.5-3B-Instruct-Q4_K_M.gguf"));
    install(sidecar("hf-nofile", "no file"), false);
    fs::create_directories(LocalLLMOption::modelsRoot() / "llm-garbage");
    std::ofstream(LocalLLMOption::modelsRoot() / "llm-garbage" / "model.json") << "{\"id\": 3}";

    const std::vector<LocalLLMOption> installed = LocalLLMOption::installedOptions(LocalLLMOption::modelsRoot());
    EXPECT_THAT(idsOf(installed), ElementsAre("hf-a", "hf-b", "hf-g"));
    const LocalLLMOption& alpha = installed.front();
    EXPECT_EQ(alpha.description, "Installed from owner/Model-GGUF via the model browser.");
    EXPECT_EQ(alpha.downloadURL, "https://huggingface.co/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf");
    EXPECT_EQ(alpha.modelURL(), LocalLLMOption::modelsRoot() / "llm-hf-a" / "model-Q4_K_M.gguf");
    EXPECT_FALSE(alpha.authenticatedArtifact);
    EXPECT_EQ(LocalLLMOption::downloadedIDs(), (std::set<std::string>{"hf-a", "hf-b", "hf-g"}));

    // Once its file exists, the model without one is listed too.
    std::ofstream(LocalLLMOption::modelsRoot() / "llm-hf-nofile" / "model-Q4_K_M.gguf") << "GGUF";
    EXPECT_EQ(LocalLLMOption::installedOptions(LocalLLMOption::modelsRoot()).size(), 4u);
}

TEST_F(LocalLLMCatalogTest, ASidecarIsWrittenWithSortedKeysAndReadBackExactly) {
    LocalLLMSidecar value = sidecar("hf-owner-model-gguf-q4-k-m", "Model");
    value.sha256 = std::string(64, 'a');
    value.write(LocalLLMOption::modelsRoot());
    std::ifstream in(LocalLLMOption::modelsRoot() / "llm-hf-owner-model-gguf-q4-k-m" / "model.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The keys as they stand in the text.
    std::vector<std::string> keys;
    for (std::size_t at = text.find("\n  \""); at != std::string::npos; at = text.find("\n  \"", at + 1)) {
        keys.push_back(text.substr(at + 4, text.find('"', at + 4) - at - 4));
    }
    EXPECT_THAT(keys, ElementsAre("approx_ram_gb", "context_tokens", "filename", "id", "label", "quant", "schema_version",
                                  "sha256", "size_label", "source_repo"));
    EXPECT_EQ(LocalLLMSidecar::decode(text), value);

    nlohmann::json missing = nlohmann::json::parse(text);
    missing.erase("context_tokens");
    EXPECT_FALSE(LocalLLMSidecar::decode(missing.dump()));
    nlohmann::json wrongType = nlohmann::json::parse(text);
    wrongType["label"] = 4;
    EXPECT_FALSE(LocalLLMSidecar::decode(wrongType.dump()));
}

TEST_F(LocalLLMCatalogTest, AFileNameFromTheNetworkThatIsNoPlainLocalNameGivesNoOption) {
    for (const char* name : {"../x.gguf", "sub/x.gguf", ".hidden.gguf", "..", ""}) {
        EXPECT_FALSE(isSafeModelFileName(name)) << name;
        EXPECT_FALSE(LocalLLMOption::fromSidecar(sidecar("hf-x", "X", "owner/Model-GGUF", name))) << name;
    }
    EXPECT_TRUE(isSafeModelFileName("Model-7B.Q4_K_M.gguf"));
    EXPECT_FALSE(LocalLLMOption::fromSidecar(sidecar("hf-x", "X", "owner/has space", "x.gguf")))
        << "an address that does not parse";
}

TEST_F(LocalLLMCatalogTest, ResolvesAndFindsTheFirstDownloadedOption) {
    install(sidecar("hf-a", "Alpha"));
    EXPECT_EQ(LocalLLMOption::resolve("").id, "qwen25-3b-instruct");
    EXPECT_EQ(LocalLLMOption::resolve("nothing").id, "qwen25-3b-instruct");
    EXPECT_EQ(LocalLLMOption::resolve("hf-a").label, "Alpha");
    EXPECT_EQ(LocalLLMOption::firstDownloaded(std::nullopt, {"hf-a"})->id, "hf-a");
    EXPECT_FALSE(LocalLLMOption::firstDownloaded("hf-a", {"hf-a"}));
    EXPECT_EQ(LocalLLMOption::authenticatedCatalogOption("UNSLOTH/llama-3.2-3b-instruct-gguf",
                                                         "Llama-3.2-3B-Instruct-Q4_K_M.gguf")->id,
              "llama32-3b-instruct");
    EXPECT_FALSE(LocalLLMOption::authenticatedCatalogOption("unsloth/Llama-3.2-3B-Instruct-GGUF",
                                                            "llama-3.2-3b-instruct-q4_k_m.gguf"));
}

TEST_F(LocalLLMCatalogTest, SettingsStatusFollowsTheSelectedModelAndTheMemoryHeadroom) {
    const std::vector<LocalLLMOption>& all = LocalLLMOption::all();
    struct Case {
        const char* name;
        std::string configured;
        std::set<std::string> downloaded;
        double ramGB;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"nothing downloaded", "qwen25-3b-instruct", {}, 64,
         "No local models downloaded yet \u2014 download one to generate notes on-device."},
        {"3B on 8 GiB", "qwen25-3b-instruct", {"qwen25-3b-instruct"}, 8, std::nullopt},
        {"7B on 8 GiB", "qwen25-7b-instruct", {"qwen25-7b-instruct"}, 8,
         "Uses most of this Mac's memory \u2014 close other apps for best results."},
        {"7B on 7 GiB", "qwen25-7b-instruct", {"qwen25-7b-instruct"}, 7,
         "Needs more memory than this Mac has and will run very slowly."},
        {"7B selected, only Llama present", "qwen25-7b-instruct", {"llama32-3b-instruct"}, 16,
         "Qwen2.5 7B Instruct isn't downloaded \u2014 Llama 3.2 3B Instruct will be used until it is."},
        {"unknown id falls back to the default", "gone", {"qwen25-3b-instruct"}, 16, std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(LocalLLMOption::settingsStatus(each.configured, all, each.downloaded, each.ramGB), each.expected)
            << each.name;
    }
}

TEST(LocalLLMMemoryTest, EstimatesAndFitsFollowTheRoundedRule) {
    struct Estimate {
        std::int64_t bytes;
        double gigabytes;
    };
    for (const Estimate& each : {Estimate{0, 0.8}, Estimate{1'000'000'000, 2.0}, Estimate{1'930'000'000, 3.1},
                                 Estimate{4'683'073'504, 6.4}, Estimate{4'680'000'000, 6.4}}) {
        EXPECT_DOUBLE_EQ(LocalLLMOption::estimatedMemoryGB(each.bytes), each.gigabytes) << each.bytes;
    }
    using Fit = LocalLLMOption::MemoryFit;
    struct Case {
        const char* name;
        std::int64_t bytes;
        double memoryGiB;
        Fit expected;
    };
    const Case cases[] = {
        {"6.4 GB on 16 GiB", 4'683'073'184, 16, Fit::comfortable},
        {"6.4 GB on 8 GiB", 4'683'073'184, 8, Fit::tight},
        {"headroom exactly 4.0", 2'666'000'000, 8, Fit::comfortable},    // estimate 4.0
        {"headroom exactly 1.5", 2'666'000'000, 5.5, Fit::tight},        // estimate 4.0
        {"headroom 1.49", 2'666'000'000, 5.49, Fit::tooLarge},
        {"14.5 GiB model on 16 GiB", 15'569'256'448, 16, Fit::tooLarge},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(LocalLLMOption::memoryFit(each.bytes, static_cast<std::uint64_t>(each.memoryGiB * catalogGiB)), each.expected)
            << each.name;
    }
}

TEST_F(LocalLLMCatalogTest, TheSnapshotIsKeptUntilInvalidatedAndThenObserversHearOfIt) {
    LocalLLMOption::Snapshot::invalidate();
    int heard = 0;
    const auto token = LocalLLMOption::Snapshot::addLibraryObserver([&] { ++heard; });
    EXPECT_TRUE(LocalLLMOption::Snapshot::current().downloadedIDs.empty());
    install(sidecar("hf-a", "Alpha"));
    EXPECT_TRUE(LocalLLMOption::Snapshot::current().downloadedIDs.empty()) << "cached";
    LocalLLMOption::Snapshot::invalidate();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(LocalLLMOption::Snapshot::current().downloadedIDs, std::set<std::string>{"hf-a"});
    LocalLLMOption::Snapshot::removeLibraryObserver(token);
    LocalLLMOption::Snapshot::invalidate();
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace tandrel
