#pragma once

// A controller over a real settings file and a real library, with its follow-up work recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"

namespace tandrel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records what the services were asked to do.
class RecordingFollowUpWork final : public SettingsFollowUpWork {
public:
    void configureTriggerThresholds(const AppConfig& config) override { thresholdConfigurations.push_back(config); }
    void applySavedConfig(const AppConfig&) override { ++appliedConfigs; }
    void syncLocalAPIServer() override { ++localAPISyncs; }
    bool localAPIControlHandlerInstalled() const override { return handlersInstalled; }
    void stopLocalAPIServerSynchronously() override { ++localAPIStops; }
    void applyDictationHotkey(const HotkeyConfig& hotkey) override { dictationMonitorKeys.push_back(hotkey); }
    void applyMeetingRecordingHotkey(const HotkeyConfig& hotkey) override { meetingMonitorKeys.push_back(hotkey); }
    void stopMeetingRecordingHotkeyMonitor() override { ++meetingMonitorStops; }
    void startMeetingRecordingHotkeyMonitorIfNeeded() override { ++meetingMonitorStarts; }
    void stopComputerUseHotkeyMonitor() override { ++computerUseMonitorStops; }
    void configureComputerUseHotkeyMonitor() override { ++computerUseMonitorConfigurations; }
    bool computerUseAuthorized(const AppConfig&) const override { return consent; }
    void refreshIndicatorVisibility(const AppConfig& config) override { indicatorRefreshes.push_back(config); }
    void applyAppIcon(const std::string& iconID) override { appliedIcons.push_back(iconID); }
    void refreshUpcomingCalendarEvents() override { ++calendarRefreshes; }
    void updateLanternClockAudioClip(const AppConfig& config) override { lanternClips.push_back(config.lanternClockAudioClip); }
    void showRecorderWarning(const std::string& message, const std::string&, double) override
    {
        recorderWarnings.push_back(message);
    }

    std::vector<AppConfig> thresholdConfigurations;
    int appliedConfigs = 0;
    int localAPISyncs = 0;
    bool handlersInstalled = false;
    int localAPIStops = 0;
    std::vector<HotkeyConfig> dictationMonitorKeys;
    std::vector<HotkeyConfig> meetingMonitorKeys;
    int meetingMonitorStops = 0;
    int meetingMonitorStarts = 0;
    int computerUseMonitorStops = 0;
    int computerUseMonitorConfigurations = 0;
    bool consent = true;
    std::vector<AppConfig> indicatorRefreshes;
    std::vector<std::string> appliedIcons;
    int calendarRefreshes = 0;
    std::vector<std::string> lanternClips;
    std::vector<std::string> recorderWarnings;
};

inline HotkeyConfig singleKey(std::uint16_t keyCode, std::string label)
{
    return HotkeyConfig{keyCode, std::move(label), std::nullopt, std::nullopt};
}

inline HotkeyConfig combination(std::uint64_t modifiers, std::uint16_t keyCode)
{
    return HotkeyConfig{HotkeyConfig::combinationKeyCodeMarker, HotkeyConfig::combinationLabel(modifiers, keyCode),
                        modifiers, keyCode};
}

class SettingsChangeTest : public ::testing::Test {
protected:
    SettingsChangeTest()
    {
        offscreenApplication();
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        controller->setSettingsFollowUpWork(&work);
    }
    ~SettingsChangeTest() override
    {
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-settings-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    void startUp()
    {
        controller->attemptDatabaseStartup();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!controller->hasStarted() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(controller->hasStarted());
    }

    AppConfig saved() { return ConfigStore(root / "config.json", credentials).load(); }
    const AppConfig& published() { return controller->appState().config(); }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    bool failSaves = false;
    // A save that fails where the file would replace the old one, as a full or read-only disk makes it.
    ConfigStore configStore{root / "config.json", credentials, [this] {
                                if (failSaves) {
                                    throw std::runtime_error("the settings folder cannot be written");
                                }
                            }};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    RecordingFollowUpWork work;
    std::unique_ptr<AppController> controller;
};

}  // namespace tandrel::testing
