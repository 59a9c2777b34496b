#include <gtest/gtest.h>

#include "TandrelApp/Configuration/SummaryBackendSettingsChanges.hpp"

namespace tandrel {
namespace {

using namespace SummaryBackendSettingsChanges;

TEST(SummaryBackendSettingsChangesTest, AddressesAreStoredAsTypedAndModelIdsTrimmed)
{
    AppConfig config;
    // No rewriting to a local address: a remote host stays remote for the egress check to see.
    setOllamaURL(config, " http://gpu-box.lan:11434 ");
    setLMStudioURL(config, "http://192.168.1.20:1234");
    setCustomLLMURL(config, "https://api.anthropic.com");
    setOllamaModel(config, "  llama3.2 \n");
    setLMStudioModel(config, "\tqwen ");
    setMeetingCleanupModel(config, "  ");
    EXPECT_EQ(config.ollamaURL, " http://gpu-box.lan:11434 ");
    EXPECT_EQ(config.lmStudioURL, "http://192.168.1.20:1234");
    EXPECT_EQ(config.customLLMURL, "https://api.anthropic.com");
    EXPECT_EQ(config.ollamaModel, "llama3.2");
    EXPECT_EQ(config.lmStudioModel, "qwen");
    EXPECT_EQ(config.meetingCleanupModel, "");
}

TEST(SummaryBackendSettingsChangesTest, TheCustomFormatTakesOnlyItsTwoLabelsAndClearingTheHookKeepsItsSwitch)
{
    AppConfig config;
    EXPECT_TRUE(setCustomLLMFormat(config, "Anthropic Messages"));
    EXPECT_EQ(config.customLLMFormat, "anthropic");
    EXPECT_FALSE(setCustomLLMFormat(config, "anthropic"));
    EXPECT_EQ(config.customLLMFormat, "anthropic");
    EXPECT_TRUE(setCustomLLMFormat(config, "OpenAI-compatible"));
    EXPECT_EQ(config.customLLMFormat, "openai");

    config.meetingHookEnabled = true;
    config.meetingHookPath = "/home/u/hook.sh";
    config.meetingHookTimeoutSeconds = 45;
    clearMeetingHookPath(config);
    EXPECT_EQ(config.meetingHookPath, "");
    EXPECT_TRUE(config.meetingHookEnabled);
    EXPECT_EQ(config.meetingHookTimeoutSeconds, 45);
}

}  // namespace
}  // namespace tandrel
