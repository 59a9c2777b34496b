#include <gtest/gtest.h>

#include "TandrelCLI/AppBundlePath.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

TEST(AppBundlePath, PrefersTheBundleThatHoldsTheToolThenTheFirstInstalledLocation) {
    testing::TemporaryDirectory installed;
    const fs::path missing = installed / "Missing.app";
    struct Case {
        std::string executable;
        std::vector<fs::path> installedLocations;
        std::optional<fs::path> bundle;
    };
    const std::vector<Case> cases{
        {"/Applications/Velloro.app/Contents/MacOS/tandrel-cli", {}, fs::path("/Applications/Velloro.app")},
        {"/opt/Other Name.app/Contents/MacOS/tandrel-cli", {installed.path()}, fs::path("/opt/Other Name.app")},
        {"/usr/local/bin/tandrel-cli", {missing, installed.path()}, installed.path()},
        {"/usr/local/bin/tandrel-cli", {missing}, std::nullopt},
        {"/x/A.app/Contents/y/B/Contents/MacOS/tool", {}, std::nullopt},
        {"/Contents/tool", {}, std::nullopt},
        {"/x/A.app/Contents/MacOS/../MacOS/./tool", {}, fs::path("/x/A.app")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.executable);
        EXPECT_EQ(appBundlePath(test.executable, test.installedLocations), test.bundle);
    }
}

TEST(AppBundlePath, ExecutablePathIsAbsoluteAndStandardisedWithoutResolvingLinks) {
    EXPECT_EQ(executablePath("tandrel-cli"), fs::current_path() / "tandrel-cli");
    EXPECT_EQ(executablePath("./bin/../tandrel-cli"), fs::current_path() / "tandrel-cli");
    EXPECT_EQ(executablePath("/usr/local/bin/./tandrel-cli"), fs::path("/usr/local/bin/tandrel-cli"));
}

}  // namespace
}  // namespace tandrel
