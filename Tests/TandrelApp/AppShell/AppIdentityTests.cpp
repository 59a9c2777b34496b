#include <gtest/gtest.h>

#include "TandrelApp/AppShell/AppIdentity.hpp"

namespace tandrel {
namespace {

AppIdentity development(std::optional<std::string> supportOverride)
{
    AppIdentity identity;
    identity.displayName = "Velloro";
    identity.channel = AppIdentity::Channel::development;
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
        {std::nullopt, "Velloro Development"},
        {"   ", "Velloro Development"},
        {"Velloro", "Velloro Development"},
        {" velloro ", "Velloro Development"},
        {"../Velloro", "Velloro Development"},
        {"..", "Velloro Development"},
        {" Velloro Nightly ", "Velloro Nightly"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(development(c.supportOverride).supportDirectoryName(), c.expected) << c.supportOverride.value_or("<none>");
    }
}

TEST(AppIdentityTest, ProductionUsesItsOwnNameAndIgnoresTheOverride)
{
    AppIdentity identity = development("Elsewhere");
    identity.channel = AppIdentity::Channel::production;
    EXPECT_EQ(identity.supportDirectoryName(), "Velloro");
    EXPECT_EQ(identity.channelName(), "production");
}

TEST(AppIdentityTest, TheBuiltInIdentityIsVelloro)
{
    const AppIdentity identity = AppIdentity::current();
    EXPECT_EQ(identity.displayName, "Velloro");
    EXPECT_EQ(identity.applicationID, "com.pavik.velloro");
}

}  // namespace
}  // namespace tandrel
