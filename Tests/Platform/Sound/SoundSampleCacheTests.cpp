// The sample cache of the private sound server of scripts/with-test-services.
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(SoundSampleCacheTest, AStoredSamplePlaysUntilItIsRemovedAndAnUnknownOneDoesNot)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto server = SoundServerContext::connect("SoundSampleCacheTests", deadline);
    ASSERT_NE(server, nullptr);
    const std::string name = "SoundSampleCacheTests.tick";
    server->removeSample(name, deadline);

    EXPECT_FALSE(server->playSample(name, deadline));
    server->uploadSample(name, std::vector<float>(2205, 0.2F), 44100, deadline);
    EXPECT_TRUE(server->playSample(name, deadline));
    // Storing under the same name replaces the sample; it still plays.
    server->uploadSample(name, std::vector<float>(441, -0.1F), 44100, deadline);
    EXPECT_TRUE(server->playSample(name, deadline));

    // Another client of the server sees the same cache.
    const auto other = SoundServerContext::connect("SoundSampleCacheTests-other", deadline);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->playSample(name, deadline));

    EXPECT_TRUE(server->removeSample(name, deadline));
    EXPECT_FALSE(server->removeSample(name, deadline));
    EXPECT_FALSE(other->playSample(name, deadline));

    // A sample without sound is refused, not stored.
    EXPECT_THROW(server->uploadSample(name, {}, 44100, deadline), SoundServerError);
}

}  // namespace
}  // namespace tandrel::platform
