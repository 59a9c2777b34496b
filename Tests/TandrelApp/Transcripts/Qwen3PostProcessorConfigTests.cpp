// The post-processor's input framing, development override, deletion cues and verbose switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

class OverrideEnvironment : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        unsetenv("TANDREL_QWEN3_POSTPROC_GGUF");
        unsetenv("TANDREL_QWEN3_POSTPROC_DIR");
    }
    static void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    testing::TemporaryDirectory folder;
};

TEST_F(OverrideEnvironment, FindsTheModelFileOrFolderTheVariablesName)
{
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), std::nullopt);
    touch(folder / "models/.hidden/skipped.gguf");
    touch(folder / "models/readme.txt");
    touch(folder / "models/sub/model.GGUF");
    touch(folder / "notes.txt");
    touch(folder / "fallback.gguf");
    setenv("TANDREL_QWEN3_POSTPROC_GGUF", (folder / "models").c_str(), 1);
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "models/sub/model.GGUF");
    // A file that is not GGUF passes the turn to the folder variable.
    setenv("TANDREL_QWEN3_POSTPROC_GGUF", (folder / "notes.txt").c_str(), 1);
    setenv("TANDREL_QWEN3_POSTPROC_DIR", (folder / "fallback.gguf").c_str(), 1);
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "fallback.gguf");
    setenv("TANDREL_QWEN3_POSTPROC_GGUF", (folder / "missing.gguf").c_str(), 1);
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "fallback.gguf");
    // A folder holding only hidden models yields nothing.
    setenv("TANDREL_QWEN3_POSTPROC_GGUF", "", 1);
    setenv("TANDREL_QWEN3_POSTPROC_DIR", (folder / "models/.hidden").c_str(), 1);
    EXPECT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), folder / "models/.hidden/skipped.gguf");
}

TEST(Qwen3PostProcessorConfig, FramesTheDictationAndAtMost1200CharactersOfContext)
{
    EXPECT_EQ(Qwen3PostProcessorConfig::formatInput("we resort often", std::nullopt),
              "<USER-INPUT>\nwe resort often\n</USER-INPUT>");
    EXPECT_EQ(Qwen3PostProcessorConfig::formatInput("we resort often", std::string()),
              "<USER-INPUT>\nwe resort often\n</USER-INPUT>");
    EXPECT_EQ(Qwen3PostProcessorConfig::formatInput("hi", std::string(" Mail ")),
              "<APP-CONTEXT>\n Mail \n</APP-CONTEXT>\n\n<USER-INPUT>\nhi\n</USER-INPUT>");
    const std::string context = std::string(1199, 'a') + "\u00e9" + std::string(300, 'b');
    EXPECT_EQ(Qwen3PostProcessorConfig::formatInput("hi", context),
              "<APP-CONTEXT>\n" + std::string(1199, 'a') + "\u00e9\n</APP-CONTEXT>\n\n<USER-INPUT>\nhi\n</USER-INPUT>");
}

TEST(Qwen3PostProcessorConfig, RecognisesDeletionCues)
{
    for (const char* text : {"Never mind the last part", "buy milk, scratch that, buy eggs", "DELETE THAT", "forget that"}) {
        EXPECT_TRUE(Qwen3DeletionCueDetector::containsDeletionCue(text)) << text;
    }
    for (const char* text : {"never again", "scratch the car", ""}) {
        EXPECT_FALSE(Qwen3DeletionCueDetector::containsDeletionCue(text)) << text;
    }
}

TEST(Qwen3PostProcessorConfig, ReadsTruthyValues)
{
    for (const char* value : {"1", "true", " YES \n", "True"}) {
        EXPECT_TRUE(Qwen3PostProcessorLogging::isTruthy(std::string(value))) << value;
    }
    for (const char* value : {"on", "0", "", "yess"}) {
        EXPECT_FALSE(Qwen3PostProcessorLogging::isTruthy(std::string(value))) << value;
    }
    EXPECT_FALSE(Qwen3PostProcessorLogging::isTruthy(std::nullopt));
    setenv("TANDREL_DEBUG_POSTPROC_LOGS", "  YES ", 1);
    EXPECT_TRUE(Qwen3PostProcessorLogging::isVerboseEnabled());
    setenv("TANDREL_DEBUG_POSTPROC_LOGS", "on", 1);
    EXPECT_FALSE(Qwen3PostProcessorLogging::isVerboseEnabled());
    unsetenv("TANDREL_DEBUG_POSTPROC_LOGS");
    EXPECT_FALSE(Qwen3PostProcessorLogging::isVerboseEnabled());
}

}  // namespace
}  // namespace tandrel
