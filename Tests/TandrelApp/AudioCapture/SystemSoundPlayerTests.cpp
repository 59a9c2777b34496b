// Effects played from the sample cache of the private sound server of scripts/with-test-services.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "Platform/Sound/SoundServerContext.hpp"
#include "TandrelApp/AudioCapture/SystemSoundEffects.hpp"
#include "TandrelApp/AudioCapture/SystemSoundPlayer.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* client = "SystemSoundPlayerTests";

// Whether the server's cache holds the player's sample of `name`, asked as another client would.
bool serverHolds(const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto server = platform::SoundServerContext::connect("SystemSoundPlayerTests-probe", deadline);
    return server != nullptr && server->playSample(std::string(client) + "." + name, deadline);
}

TEST(SystemSoundPlayerTest, AnEffectIsLoadedOnceAndThenPlaysFromTheServer)
{
    testing::TemporaryDirectory sounds;
    WavWriter::writeWAV(std::vector<float>(1600, 0.2F), sounds / "Tink.wav");
    WavWriter::writeWAV(std::vector<float>(1600, -0.2F), sounds / "Glass.wav");
    testing::StandardErrorCapture log;
    {
        SystemSoundPlayer player(sounds.path(), client);
        player.prewarm({"Tink", "Glass", "Purr", "Basso"});
        player.waitUntilIdle();
        EXPECT_TRUE(serverHolds("Tink"));
        EXPECT_TRUE(serverHolds("Glass"));
        // Without a file the drawn effect serves; a name with neither stores and logs nothing.
        EXPECT_TRUE(serverHolds("Purr"));
        EXPECT_FALSE(serverHolds("Basso"));

        // The second use plays the stored sample: the file, now unreadable, is not read again.
        std::ofstream(sounds / "Tink.wav", std::ios::trunc) << "not a sound";
        player.play("Tink");
        player.play("Basso");
        player.waitUntilIdle();
        EXPECT_TRUE(serverHolds("Tink"));
    }
    // The player takes its samples with it.
    EXPECT_FALSE(serverHolds("Tink"));
    EXPECT_FALSE(serverHolds("Glass"));
    EXPECT_FALSE(serverHolds("Purr"));
    EXPECT_EQ(log.finish().find("system_sound"), std::string::npos);
}

TEST(SystemSoundPlayerTest, TheDrawnEffectsAreShortQuietAtTheirEdgesAndWithinRange)
{
    for (const char* name : {"Tink", "Purr", "Glass"}) {
        const auto samples = synthesizedSystemSound(name, 44100);
        ASSERT_TRUE(samples) << name;
        EXPECT_GT(samples->size(), 44100U / 50) << name;
        EXPECT_LT(samples->size(), 44100U) << name;
        EXPECT_LT(std::abs(samples->front()), 0.01F) << name;
        EXPECT_LT(std::abs(samples->back()), 0.01F) << name;
        for (float sample : *samples) {
            ASSERT_LE(std::abs(sample), 1.0F) << name;
        }
    }
    EXPECT_EQ(synthesizedSystemSound("Basso", 44100), std::nullopt);
}

TEST(SystemSoundPlayerTest, AFileThatCannotBeLoadedIsLoggedAndTriedAgainAtTheNextUse)
{
    testing::TemporaryDirectory sounds;
    std::ofstream(sounds / "Tink.wav") << "not a sound";
    SystemSoundPlayer player(sounds.path(), client);
    testing::StandardErrorCapture log;
    player.play("Tink");
    player.waitUntilIdle();
    EXPECT_NE(log.finish().find("failed_to_load_system_sound"), std::string::npos);
    EXPECT_FALSE(serverHolds("Tink"));

    WavWriter::writeWAV(std::vector<float>(1600, 0.2F), sounds / "Tink.wav");
    player.play("Tink");
    player.waitUntilIdle();
    EXPECT_TRUE(serverHolds("Tink"));
}

}  // namespace
}  // namespace tandrel
