// The speech-model catalogue, the model folder checks behind isDownloaded, the backend registry
// and the contract's two lookups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/NemotronModelStore.hpp"
#include "TandrelApp/Transcription/TranscriptionRuntimeError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> labels(const std::vector<BackendOption>& options)
{
    std::vector<std::string> result;
    for (const auto& option : options) {
        result.push_back(option.label);
    }
    return result;
}

const BackendOption& entry(std::size_t number) { return BackendOption::all().at(number - 1); }

void writeFile(const fs::path& file, std::size_t bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

TEST(SpeechModelCatalogueTest, ListsTheEntriesAndGroupsInCatalogueOrder)
{
    EXPECT_EQ(labels(BackendOption::all()),
              (std::vector<std::string>{"Parakeet v3", "Parakeet v2", "Whisper Tiny English", "Whisper Small",
                                        "Whisper Medium", "Whisper Large Turbo", "Cohere Transcribe", "Qwen3 ASR",
                                        "Canary Qwen", "Nemotron Streaming (Experimental)"}));
    EXPECT_EQ(labels(BackendOption::parakeetFamily()), (std::vector<std::string>{"Parakeet v3", "Parakeet v2"}));
    EXPECT_EQ(labels(BackendOption::whisperFamily()),
              (std::vector<std::string>{"Whisper Tiny English", "Whisper Small", "Whisper Medium", "Whisper Large Turbo"}));
    EXPECT_EQ(labels(BackendOption::experimental()),
              (std::vector<std::string>{"Qwen3 ASR", "Canary Qwen", "Nemotron Streaming (Experimental)"}));
    EXPECT_EQ(labels(BackendOption::onboarding()),
              (std::vector<std::string>{"Parakeet v3", "Whisper Tiny English", "Whisper Small", "Cohere Transcribe"}));
    EXPECT_TRUE(BackendOption::comingSoon().empty());

    const BackendOption& first = entry(1);
    EXPECT_EQ(first.backend, "sonvik");
    EXPECT_EQ(first.model, "FluidInference/parakeet-tdt-0.6b-v3-coreml");
    EXPECT_EQ(first.description, "Multilingual, 25 languages. Runs on Apple Neural Engine.");
    EXPECT_EQ(BackendOption::recommendedOption(), first);
    // Entries 1 and 2 share a size label; only the first is recommended; model ids and labels are unique.
    EXPECT_EQ(entry(2).sizeLabel, "~450 MB");
    EXPECT_EQ(first.sizeLabel, "~450 MB");
    std::set<std::string> models;
    std::set<std::string> uniqueLabels;
    int recommended = 0;
    for (const auto& option : BackendOption::all()) {
        models.insert(option.model);
        uniqueLabels.insert(option.label);
        recommended += option.recommended ? 1 : 0;
    }
    EXPECT_EQ(models.size(), 10u);
    EXPECT_EQ(uniqueLabels.size(), 10u);
    EXPECT_EQ(recommended, 1);
    EXPECT_EQ(entry(7).description,
              "Mixed precision (FP16 encoder + INT8 decoder). 14 languages. High accuracy (#1 Open ASR Leaderboard). "
              "Final transcript after stop. May decode hallucinated text during silence — use in quiet environments "
              "or with VAD.");
}

TEST(SpeechModelCatalogueTest, ResolvesOnlyAPairThatNamesOneEntry)
{
    EXPECT_EQ(BackendOption::resolve("whisper", "small.en"), entry(4));
    EXPECT_EQ(BackendOption::resolve("whisper", "FluidInference/parakeet-tdt-0.6b-v3-coreml"), std::nullopt);
    EXPECT_EQ(BackendOption::resolve("Whisper", "small.en"), std::nullopt);
}

TEST(SpeechModelCatalogueTest, ResolveDownloadedFallsBackAsThePartSays)
{
    const BackendOption v3 = entry(1);
    const BackendOption tiny = entry(3);
    const BackendOption small = entry(4);
    const BackendOption medium = entry(5);
    struct Case {
        const char* name;
        BackendOption stored;
        std::optional<BackendOption> fallback;
        std::vector<BackendOption> downloaded;
        std::optional<BackendOption> expected;
    };
    const std::vector<Case> cases{
        {"the stored pair when downloaded", small, tiny, {tiny, small}, small},
        {"nothing downloaded: none, even with a fallback", small, tiny, {}, std::nullopt},
        {"stored pair missing: the downloaded fallback", medium, small, {tiny, small}, small},
        {"fallback not downloaded: the first downloaded", medium, v3, {tiny, small}, tiny},
        {"no fallback: the first downloaded", medium, std::nullopt, {small, tiny}, small},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackendOption::resolveDownloaded(c.stored.backend, c.stored.model, c.fallback, c.downloaded), c.expected)
            << c.name;
    }
}

TEST(SpeechModelCatalogueTest, DiagnosticTokensFollowTheModelIdAlone)
{
    EXPECT_EQ(entry(1).diagnosticToken(), "parakeet_v3");
    EXPECT_EQ(entry(6).diagnosticToken(), "whisper_large_turbo");
    EXPECT_EQ(entry(10).diagnosticToken(), "nemotron_streaming");
    BackendOption elsewhere = entry(3);
    elsewhere.backend = "cohere";
    EXPECT_EQ(elsewhere.diagnosticToken(), "whisper_tiny_en");
    elsewhere.model = "tiny";
    EXPECT_EQ(elsewhere.diagnosticToken(), "unknown");
}

class ModelFolderTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory directory;
    SpeechModelLocations locations{directory / "home", directory / "cache"};
    fs::path whisperTiny() const
    {
        return locations.home / "Documents/huggingface/models/ggerganov/whisper.cpp/openai_whisper-tiny.en/ggml-tiny.en.bin";
    }
    fs::path nemotronFolder() const { return locations.modelCache / "nemotron-560ms"; }
    void writeManifest(const std::string& files, int schema = 1)
    {
        fs::create_directories(nemotronFolder());
        std::ofstream(nemotronFolder() / ".tandrel-download-manifest.json")
            << R"({"schemaVersion":)" << schema << R"(,"files":)" << files << "}";
    }
};

TEST_F(ModelFolderTest, NothingOnDiskMeansNothingDownloaded)
{
    EXPECT_TRUE(BackendOption::downloaded(locations).empty());
    EXPECT_EQ(BackendOption::resolveDownloaded("whisper", "tiny.en", entry(1), BackendOption::downloaded(locations)),
              std::nullopt);
}

TEST_F(ModelFolderTest, AWhisperCppModelCountsOnlyThroughItsVerifiedStore)
{
    // A model file merely lying in a folder is unverified: only the engine's store can vouch for it.
    writeFile(whisperTiny(), 64);
    writeFile(locations.modelCache / "whisperrun/openai_whisper-tiny.en/ggml-tiny.en.bin", 64);
    writeFile(locations.modelCache / "sonvik/parakeet-tdt-0.6b-v3/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", 64);
    EXPECT_FALSE(entry(3).isDownloaded(locations));
    EXPECT_FALSE(entry(1).isDownloaded(locations));
    EXPECT_TRUE(BackendOption::downloaded(locations).empty());
    // With Parakeet v3 downloaded it is the first downloaded entry and wins the fallback.
    EXPECT_EQ(BackendOption::resolveDownloaded("whisper", "medium.en", std::nullopt, {entry(1), entry(2), entry(3)}),
              entry(1));
}

TEST_F(ModelFolderTest, EntriesWithoutARunnableFormOrOutsideTheCatalogueAreNeverDownloaded)
{
    fs::create_directories(locations.modelCache / "qwen3-asr-0.6b");
    writeFile(locations.modelCache / "qwen3-asr-0.6b/model.onnx", 64);
    EXPECT_FALSE(entry(8).isDownloaded(locations));
    BackendOption stranger = entry(3);
    stranger.backend = "vosk";
    writeFile(whisperTiny(), 64);
    EXPECT_FALSE(stranger.isDownloaded(locations));
    EXPECT_FALSE(entry(7).isDownloaded(locations)) << "Cohere without its store's ready bundle";
    EXPECT_FALSE(entry(9).isDownloaded(locations)) << "Canary without its store's ready bundle";
}

TEST_F(ModelFolderTest, TheStreamingModelIsCompleteOnlyThroughASoundManifest)
{
    writeFile(nemotronFolder() / "tokenizer.json", 10);
    writeFile(nemotronFolder() / "encoder/encoder_int8.onnx", 20);
    EXPECT_FALSE(entry(10).isDownloaded(locations)) << "files without a manifest";

    writeManifest(R"([{"relativePath":"tokenizer.json","size":10},{"relativePath":"encoder/encoder_int8.onnx","size":20}])");
    EXPECT_TRUE(entry(10).isDownloaded(locations));

    const std::vector<std::pair<const char*, std::string>> broken{
        {"a '..' component", R"([{"relativePath":"../tokenizer.json","size":10}])"},
        {"a leading slash", R"([{"relativePath":"/tokenizer.json","size":10}])"},
        {"an empty component", R"([{"relativePath":"encoder//encoder_int8.onnx","size":20}])"},
        {"a '.' component", R"([{"relativePath":"./tokenizer.json","size":10}])"},
        {"a 0-byte entry", R"([{"relativePath":"tokenizer.json","size":0}])"},
        {"a size that differs", R"([{"relativePath":"tokenizer.json","size":11}])"},
        {"a repeated path", R"([{"relativePath":"tokenizer.json","size":10},{"relativePath":"tokenizer.json","size":10}])"},
        {"no files", "[]"},
        {"a missing size", R"([{"relativePath":"tokenizer.json"}])"},
    };
    for (const auto& [name, files] : broken) {
        writeManifest(files);
        EXPECT_FALSE(entry(10).isDownloaded(locations)) << name;
    }
    writeManifest(R"([{"relativePath":"tokenizer.json","size":10}])", 2);
    EXPECT_FALSE(entry(10).isDownloaded(locations)) << "schema version 2";

    writeFile(nemotronFolder() / "empty.bin", 0);
    writeManifest(R"([{"relativePath":"empty.bin","size":0}])");
    EXPECT_FALSE(entry(10).isDownloaded(locations)) << "a 0-byte file";
    fs::create_symlink(nemotronFolder() / "tokenizer.json", nemotronFolder() / "linked.json");
    writeManifest(R"([{"relativePath":"linked.json","size":10}])");
    EXPECT_FALSE(entry(10).isDownloaded(locations)) << "a link to a file of the right size counts as missing";
}

TEST(AsrBackendContractTest, TheModelCheckNamesTheRequestedBackendInItsExactText)
{
    EXPECT_NO_THROW(AsrBackendModelValidation::requireSupported("tiny.en", "whisper"));
    try {
        AsrBackendModelValidation::requireSupported("tiny.en", "sonvik");
        FAIL() << "a model of another backend passed";
    } catch (const TranscriptionRuntimeError& error) {
        EXPECT_EQ(error.domain(), "TranscriptionRuntime");
        EXPECT_EQ(error.code(), 8);
        EXPECT_STREQ(error.what(), "Unsupported model 'tiny.en' for transcription backend 'sonvik'");
    }
}

TEST(AsrBackendContractTest, BackendIdsLogAsTheirTokens)
{
    const std::vector<std::pair<std::string, std::string>> table{
        {"sonvik", "sonvik"}, {"whisper", "whisper_run"}, {"nemotron", "nemotron"}, {"canary", "canary_qwen"},
        {"cohere", "cohere"}, {"qwen", "qwen3"},          {"", "unknown"},          {"Whisper", "unknown"}};
    for (const auto& [backend, token] : table) {
        EXPECT_EQ(AsrDiagnosticTokens::backend(backend).view(), token) << backend;
    }
}

TEST(AsrBackendRegistryTest, OffersSixEnginesWithTheCataloguesModelIds)
{
    std::vector<std::string> ids;
    for (const auto& row : AsrBackendRegistry::all()) {
        ids.push_back(row.descriptor.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"sonvik", "whisper", "qwen", "nemotron", "canary", "cohere"}));
    const auto& sonvik = AsrBackendRegistry::all().front();
    EXPECT_EQ(sonvik.descriptor, (AsrBackendDescriptor{"sonvik", "Sonvik (Parakeet)", {false, true, AsrLatencyClass::fast}, 700000000}));
    EXPECT_EQ(sonvik.supportedModelIDs, (std::set<std::string>{"FluidInference/parakeet-tdt-0.6b-v2-coreml",
                                                                "FluidInference/parakeet-tdt-0.6b-v3-coreml"}));
    EXPECT_EQ(AsrBackendRegistry::all()[1].supportedModelIDs,
              (std::set<std::string>{"tiny.en", "small.en", "medium.en", "large-v3-v20240930_626MB"}));
    EXPECT_TRUE(AsrBackendRegistry::all()[3].descriptor.capabilities.supportsStreaming);
    EXPECT_EQ(AsrBackendRegistry::all()[4].descriptor.estimatedResidentRAMBytes, 3000000000);
    EXPECT_NE(sonvik.makeBackend(), sonvik.makeBackend());

    const auto unknown = AsrBackendRegistry::registration({"vosk", "Vosk", {}, 1}, [] { return std::shared_ptr<AsrBackend>(); });
    EXPECT_TRUE(unknown.supportedModelIDs.empty());
}

}  // namespace
}  // namespace tandrel
