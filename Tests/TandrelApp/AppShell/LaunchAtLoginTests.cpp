#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "Concurrency/Error.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginSettings.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

class LaunchAtLoginTest : public ::testing::Test {
protected:
    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-autostart-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }
    ~LaunchAtLoginTest() override { fs::remove_all(root); }

    LaunchAtLoginSettings settings()
    {
        return LaunchAtLoginSettings({state, [this]() -> const AppConfig& { return config; },
                                      [this](const AppConfig& updated) {
                                          config = updated;
                                          ++configUpdates;
                                      }},
                                     LaunchAtLoginCoordinator(manager));
    }

    fs::path root = freshRoot();
    XDGAutostartLaunchAtLoginManager manager{root / "autostart", "com.pavik.velloro", "Velloro",
                                             "/opt/Velloro $1/TandrelApp"};
    ManualExecutor main;
    AppState state{main};
    AppConfig config;
    int configUpdates = 0;
};

TEST_F(LaunchAtLoginTest, EnablingWritesTheAutostartEntryAndDisablingRemovesIt)
{
    settings().setLaunchAtLogin(true);
    ASSERT_TRUE(fs::exists(*manager.entryPath()));
    std::stringstream entry;
    entry << std::ifstream(*manager.entryPath()).rdbuf();
    EXPECT_NE(entry.str().find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.str().find("Name=Velloro\n"), std::string::npos);
    EXPECT_NE(entry.str().find("Exec=\"/opt/Velloro \\\\$1/TandrelApp\"\n"), std::string::npos) << entry.str();
    EXPECT_TRUE(config.launchAtLogin);
    EXPECT_EQ(state.launchAtLoginRegistrationState(), LaunchAtLoginRegistrationState::enabled);

    settings().setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(*manager.entryPath()));
    EXPECT_FALSE(config.launchAtLogin);
    EXPECT_EQ(state.launchAtLoginRegistrationState(), LaunchAtLoginRegistrationState::disabled);
    EXPECT_EQ(state.launchAtLoginRefreshGeneration().value, 2u);
}

TEST_F(LaunchAtLoginTest, SwitchingOnWhenAlreadyEnabledStillRequestsTheConfigurationChange)
{
    manager.setEnabled(true);
    settings().setLaunchAtLogin(true);
    EXPECT_EQ(configUpdates, 1);
    EXPECT_TRUE(config.launchAtLogin);
}

TEST_F(LaunchAtLoginTest, AFailedRegistrationLeavesTheSettingOff)
{
    std::ofstream(root / "autostart") << "not a directory";
    settings().setLaunchAtLogin(true);
    EXPECT_FALSE(config.launchAtLogin);
    EXPECT_EQ(configUpdates, 1);
    EXPECT_EQ(state.launchAtLoginRegistrationState(), LaunchAtLoginRegistrationState::disabled);
}

TEST_F(LaunchAtLoginTest, StartUpAdoptsWhatTheSystemHolds)
{
    settings().setLaunchAtLogin(true);
    fs::remove(*manager.entryPath());  // deleted by hand
    config.launchAtLogin = true;
    configUpdates = 0;

    // The saved setting says on: registered again.
    settings().syncLaunchAtLoginConfigWithSystem();
    EXPECT_TRUE(fs::exists(*manager.entryPath()));
    EXPECT_EQ(configUpdates, 0);

    // Removed by hand while the setting is off: stays off; present while off: the setting turns on.
    fs::remove(*manager.entryPath());
    config.launchAtLogin = false;
    settings().syncLaunchAtLoginConfigWithSystem();
    EXPECT_FALSE(config.launchAtLogin);
    manager.setEnabled(true);
    settings().syncLaunchAtLoginConfigWithSystem();
    EXPECT_TRUE(config.launchAtLogin);
    EXPECT_EQ(configUpdates, 1);
}

TEST_F(LaunchAtLoginTest, ARefreshedStateIsPublishedAndTheSettingFollowsIt)
{
    QSignalSpy published(&state, &AppState::launchAtLoginRegistrationStateChanged);
    settings().applyLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState::requiresApproval);
    EXPECT_TRUE(config.launchAtLogin);
    settings().applyLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState::enabled);
    EXPECT_EQ(configUpdates, 1);
    EXPECT_EQ(published.count(), 2);
}

TEST_F(LaunchAtLoginTest, AnEntryTheDesktopHidIsNotARegistration)
{
    fs::create_directories(root / "autostart");
    std::ofstream(*manager.entryPath()) << "[Desktop Entry]\nHidden=true\n";
    EXPECT_EQ(manager.registrationState(), LaunchAtLoginRegistrationState::disabled);
    manager.setEnabled(true);
    EXPECT_EQ(manager.registrationState(), LaunchAtLoginRegistrationState::enabled);
}

// Refusals leave nothing on disk and say what to do.
TEST_F(LaunchAtLoginTest, WithoutAFolderOrWithAPathNoEntryCanNameNothingIsRegistered)
{
    struct Case {
        const char* name;
        std::optional<fs::path> directory;
        fs::path executable;
        const char* message;
    };
    const Case cases[] = {
        {"no configuration folder", std::nullopt, "/usr/bin/velloro", "set HOME (or XDG_CONFIG_HOME)"},
        {"a newline in the program path", root / "autostart", "/opt/a\nExec=/bin/sh/velloro", "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XDGAutostartLaunchAtLoginManager refusing(c.directory, "com.pavik.velloro", "Velloro", c.executable);
        try {
            refusing.setEnabled(true);
            ADD_FAILURE() << "registered";
        } catch (const Error& error) {
            EXPECT_NE(error.description().find(c.message), std::string::npos) << error.description();
        }
        EXPECT_EQ(refusing.registrationState(), LaunchAtLoginRegistrationState::disabled);
        EXPECT_NO_THROW(refusing.setEnabled(false));
    }
    EXPECT_FALSE(fs::exists(root / "autostart"));
}

}  // namespace
}  // namespace tandrel
