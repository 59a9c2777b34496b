#include <gtest/gtest.h>

#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"

namespace tandrel {
namespace {

AppIdentity development(std::optional<std::string> supportOverride)
{
    AppIdentity identity;
    identity.displayName = "Velloro";
    identity.buildKind = AppIdentity::BuildKind::development;
    identity.supportDirectoryOverride = std::move(supportOverride);
    return identity;
}

TEST(AppIdentityTest, ADevelopmentIdentityNeverResolvesToTheProductionSupportDirectory)
{
    struct Case {
        std::optional<std::string> supportOverride;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Velloro Dev"},
        {"   ", "Velloro Dev"},
        {"Velloro", "Velloro Dev"},
        {" velloro ", "Velloro Dev"},
        {"../Velloro", "Velloro Dev"},
        {"..", "Velloro Dev"},
        {" Velloro Nightly ", "Velloro Nightly"},
        {" Velloro Alpha ", "Velloro Alpha"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(development(c.supportOverride).supportDirectoryName(), c.expected) << c.supportOverride.value_or("<none>");
    }
}

TEST(AppIdentityTest, AReleaseUsesItsOwnNameAndIgnoresTheOverride)
{
    AppIdentity identity = development("Velloro Dev");
    identity.buildKind = AppIdentity::BuildKind::release;
    EXPECT_EQ(identity.supportDirectoryName(), "Velloro");
    EXPECT_EQ(appDistributionChannel(identity.supportDirectoryName()), AppDistributionChannel::production);
}

TEST(AppIdentityTest, TheDistributionChannelFollowsTheApplicationName)
{
    const std::vector<std::pair<std::string, AppDistributionChannel>> cases = {
        {"Velloro", AppDistributionChannel::production},
        {"Velloro Nightly", AppDistributionChannel::production},
        {"velloro dev", AppDistributionChannel::production},
        {"Velloro Dev", AppDistributionChannel::dev},
        {"  Velloro Dev\n", AppDistributionChannel::dev},
        {"Velloro Alpha", AppDistributionChannel::canary},
    };
    for (const auto& [name, channel] : cases) {
        EXPECT_EQ(appDistributionChannel(name), channel) << name;
    }
    // A development build without an override is the dev channel.
    EXPECT_EQ(appDistributionChannel(development(std::nullopt).supportDirectoryName()), AppDistributionChannel::dev);
}

TEST(AppIdentityTest, TheBuiltInIdentityIsVelloro)
{
    const AppIdentity identity = AppIdentity::current();
    EXPECT_EQ(identity.displayName, "Velloro");
    EXPECT_EQ(identity.applicationID, "com.pavik.velloro");
}

}  // namespace
}  // namespace tandrel
