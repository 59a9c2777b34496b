#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

TEST(PostProcessorCatalogueTest, ListsThreePinnedOptionsWithTheDefaultFirst)
{
    ASSERT_EQ(PostProcessorOption::all().size(), 3u);
    const auto& v3 = PostProcessorOption::finetunedV3();
    EXPECT_EQ(PostProcessorOption::defaultOption(), v3);
    EXPECT_EQ(v3.id, "qwen35-postproc-v3");
    EXPECT_EQ(v3.label, "Post-Proc v3 (Finetuned)");
    EXPECT_EQ(v3.sizeLabel, "~505 MB");
    EXPECT_EQ(v3.artifact, FixedModelArtifacts::postProcessorV3());
    EXPECT_EQ(v3.artifact.id, v3.id);
    EXPECT_EQ(v3.artifact.repository, "kestrune/qwen35-postproc-v3-gguf");
    EXPECT_EQ(v3.artifact.filename, "qwen35-postproc-v3-Q4_K_M.gguf");
    EXPECT_EQ(v3.artifact.byteCount, 529296768);
    EXPECT_EQ(PostProcessorOption::finetunedV2().artifact.filename, "qwen3-postproc-v2-q4_k_m.gguf");
    EXPECT_EQ(PostProcessorOption::qwen35_0_8b().artifact.byteCount, 532517120);
    EXPECT_EQ(PostProcessorOption::qwen35_0_8b().cacheDirectory().filename(), "postproc-qwen35-0.8b");
}

TEST(PostProcessorCatalogueTest, ResolvesAnyIdAndPicksTheOptionThatCanRun)
{
    EXPECT_EQ(PostProcessorOption::resolve(""), PostProcessorOption::finetunedV3());
    EXPECT_EQ(PostProcessorOption::resolve("qwen3-postproc-v2"), PostProcessorOption::finetunedV2());
    const auto& v3 = PostProcessorOption::finetunedV3();
    const auto& small = PostProcessorOption::qwen35_0_8b();
    struct Case {
        const char* name;
        std::string configured;
        std::set<std::string> installed;
        bool devOverride;
        std::optional<PostProcessorOption> expected;
    };
    const std::vector<Case> cases{
        {"configured not installed: first installed in catalogue order", "qwen3-postproc-v2",
         {"qwen35-0.8b", "qwen35-postproc-v3"}, false, v3},
        {"unknown id means v3, installed", "gone", {"qwen35-postproc-v3"}, false, v3},
        {"unknown id, only the small model installed", "gone", {"qwen35-0.8b"}, false, small},
        {"nothing installed", "qwen35-0.8b", {}, false, std::nullopt},
        {"nothing installed but an override: the configured option", "qwen35-0.8b", {}, true, small},
        {"override with an unknown id: the default option", "gone", {}, true, v3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PostProcessorOption::runtimeOption(c.configured, c.installed, c.devOverride), c.expected) << c.name;
    }
}

TEST(PostProcessorCatalogueTest, AFileWithoutAPinnedRevisionIsNeverInstalled)
{
    testing::TemporaryDirectory cache;
    const auto& option = PostProcessorOption::finetunedV3();
    fs::create_directories(option.cacheDirectory(cache.path()));
    std::ofstream(option.cacheDirectory(cache.path()) / option.artifact.filename) << "gguf";
    EXPECT_FALSE(AuthenticatedModelArtifactStore::validateManifestShape(option.artifact));
    EXPECT_TRUE(PostProcessorOption::downloaded(cache.path()).empty());
    EXPECT_TRUE(PostProcessorOption::downloadedIDs(cache.path()).empty());
}

TEST(PostProcessorCatalogueTest, TheDevelopmentOverrideIsTheNamedFileElseTheFirstModelInTheFolder)
{
    testing::TemporaryDirectory folder;
    ::unsetenv("TANDREL_QWEN3_POSTPROC_GGUF");
    ::unsetenv("TANDREL_QWEN3_POSTPROC_DIR");
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), std::nullopt);

    ::setenv("TANDREL_QWEN3_POSTPROC_DIR", folder.path().c_str(), 1);
    std::ofstream(folder / "notes.txt") << "x";
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), std::nullopt);
    std::ofstream(folder / "b.gguf") << "x";
    std::ofstream(folder / "a.gguf") << "x";
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "a.gguf");

    ::setenv("TANDREL_QWEN3_POSTPROC_GGUF", (folder / "b.gguf").c_str(), 1);
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "b.gguf");
    ::unsetenv("TANDREL_QWEN3_POSTPROC_GGUF");
    ::unsetenv("TANDREL_QWEN3_POSTPROC_DIR");
}

}  // namespace
}  // namespace tandrel
