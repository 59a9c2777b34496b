// The settings screen over a real settings file and a real library: its panes and their
// routing, the general pane's controls as the views call them, and the window drawn offscreen
// with its sidebar and page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppDashboardActions.hpp"
#include "TandrelApp/Application/MainWindowController.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Application/SettingsViewModel.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest()
    {
        testing::offscreenApplication();
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        actions = std::make_unique<AppDashboardActions>(*controller);
        changes = std::make_unique<SettingsPaneChanges>(*controller);
        settings = std::make_unique<SettingsViewModel>(controller->appState(), *actions, *changes, [this] { return topPanel; });
    }
    ~SettingsViewTest() override
    {
        settings.reset();
        changes.reset();
        actions.reset();
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-settings-view-" + std::to_string(::getpid()) + "-" +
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

    // The settings file as written, as text: what another reader of the file finds.
    std::string savedJSON() const
    {
        std::ifstream in(root / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    AppConfig saved() { return ConfigStore(root / "config.json", credentials).load(); }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    ConfigStore configStore{root / "config.json", credentials};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/opt/velloro/TandrelApp"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    bool topPanel = false;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppDashboardActions> actions;
    std::unique_ptr<SettingsPaneChanges> changes;
    std::unique_ptr<SettingsViewModel> settings;
};

TEST_F(SettingsViewTest, TheSidebarListsFourGroupsAndARowSelectsItsPaneOnce)
{
    const QVariantList groups = settings->sidebarGroups();
    std::vector<std::vector<std::string>> ids;
    for (const QVariant& group : groups) {
        ids.emplace_back();
        for (const QVariant& row : group.toList()) {
            ids.back().push_back(row.toMap()["id"].toString().toStdString());
        }
    }
    const std::vector<std::vector<std::string>> expected{
        {"general", "meetings", "dictation", "calendar", "notifications", "permissions"},
        {"models", "shortcuts", "dictionary"},
        {"accountSync"},
        {"api", "experimental", "about"},
    };
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(groups[2].toList()[0].toMap()["title"].toString(), "Account & sync");

    QSignalSpy changed(settings.get(), &SettingsViewModel::selectedPaneChanged);
    EXPECT_EQ(settings->selectedPane(), "general");
    settings->selectPane("general");
    EXPECT_EQ(changed.count(), 0) << "the pane shown is not selected again";
    settings->selectPane("shortcuts");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->heading(), "Shortcuts");
    settings->selectPane("nothing");
    EXPECT_EQ(settings->selectedPane(), "shortcuts");
}

TEST_F(SettingsViewTest, EachPageHeadsItselfAndOnlyFourCarryASubtitle)
{
    struct Case {
        const char* pane;
        const char* heading;
        bool subtitle;
    };
    const Case cases[] = {
        {"general", "General", false},      {"appearance", "General", false}, {"calendar", "Calendars", true},
        {"models", "Models", true},         {"dictionary", "Dictionary", true}, {"api", "API", true},
        {"permissions", "Permissions", false}, {"about", "", false},         {"dictations", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        settings->selectPane(c.pane);
        EXPECT_EQ(settings->heading(), c.heading);
        EXPECT_EQ(!settings->subtitle().isEmpty(), c.subtitle);
    }
    settings->selectPane("dictionary");
    EXPECT_FALSE(settings->subtitle().endsWith('.')) << "the dictionary's line has no full stop";
}

TEST_F(SettingsViewTest, APaneAskedForElsewhereIsTakenOverAndClearedUnlessItNamesNone)
{
    startUp();
    AppState& state = controller->appState();
    QSignalSpy changed(settings.get(), &SettingsViewModel::selectedPaneChanged);

    state.openSettings();
    state.setPendingSettingsPane(std::string("appearance"));
    EXPECT_EQ(settings->selectedPane(), "general") << "the appearance settings are on the General page";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(state.pendingSettingsPane());

    state.setPendingSettingsPane(std::string("permissions"));
    EXPECT_EQ(settings->selectedPane(), "permissions");
    EXPECT_FALSE(state.pendingSettingsPane());

    state.setPendingSettingsPane(std::string("nonsense"));
    EXPECT_EQ(state.pendingSettingsPane(), std::optional<std::string>("nonsense")) << "left in place";
    EXPECT_EQ(settings->selectedPane(), "permissions");

    state.setPendingSettingsPane(std::string("templates"));
    EXPECT_FALSE(state.pendingSettingsPane());
    EXPECT_EQ(state.selectedTab(), DashboardTab::templates);
    EXPECT_EQ(settings->selectedPane(), "permissions");
}

TEST_F(SettingsViewTest, TheGeneralPanesControlsWriteTheSettingsFileAndShowTheSavedValues)
{
    startUp();
    QSignalSpy shown(settings.get(), &SettingsViewModel::configChanged);

    settings->selectAppearancePreference("dark");
    settings->selectAppearancePreference("light");
    EXPECT_NE(savedJSON().find("\"appearance_preference\" : \"light\""), std::string::npos) << savedJSON();
    EXPECT_NE(savedJSON().find("\"dark_mode\" : false"), std::string::npos) << savedJSON();
    EXPECT_EQ(settings->appearanceTitle(), "Light");
    settings->selectAppearancePreference("sepia");
    EXPECT_EQ(saved().appearancePreference, AppearancePreference::light) << "no such theme: nothing written";

    settings->selectAccentColor("377aff");
    EXPECT_NE(savedJSON().find("\"recording_color_hex\" : \"377aff\""), std::string::npos) << savedJSON();
    EXPECT_EQ(settings->accentColor(), "377aff");

    settings->selectAppIcon("2a-lavender-yellow");
    EXPECT_NE(savedJSON().find("\"app_icon\" : \"2a-lavender-yellow\""), std::string::npos) << savedJSON();
    EXPECT_EQ(settings->appIcon(), "2a-lavender-yellow");

    settings->setSoundEnabled(false);
    settings->setOpenDashboardOnLaunch(false);
    settings->setShowNextMeetingInMenuBar(false);
    settings->selectPillGlassStyle("hud");
    settings->selectIndicatorPosition("Top Left");
    const AppConfig stored = saved();
    EXPECT_FALSE(stored.soundEnabled);
    EXPECT_FALSE(stored.openDashboardOnLaunch);
    EXPECT_FALSE(stored.showNextMeetingInMenuBar);
    EXPECT_EQ(stored.pillGlassStyle, "hud");
    EXPECT_EQ(stored.indicatorAnchor, IndicatorAnchor::topLeading);
    EXPECT_EQ(settings->pillGlassStyleTitle(), "HUD");
    EXPECT_EQ(settings->indicatorPositionTitle(), "Top Left");
    EXPECT_GE(shown.count(), 9) << "every saved change is shown again";

    // Launch at login writes the autostart entry naming the program and removes it again.
    const fs::path entry = root / "autostart" / "com.pavik.velloro.desktop";
    settings->setLaunchAtLogin(true);
    EXPECT_TRUE(settings->launchAtLogin());
    std::ifstream desktopEntry(entry);
    std::stringstream entryText;
    entryText << desktopEntry.rdbuf();
    EXPECT_NE(entryText.str().find("/opt/velloro/TandrelApp"), std::string::npos) << entryText.str();
    EXPECT_NE(savedJSON().find("\"launch_at_login\" : true"), std::string::npos);
    settings->setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(saved().launchAtLogin);
}

TEST_F(SettingsViewTest, TheIndicatorRowsFollowTheStyleAndWhetherATopPanelHoldsTheIsland)
{
    startUp();
    struct Case {
        bool topPanel;
        const char* style;
        bool recorderStyle, position, equalizer;
        const char* styleTitle;
    };
    const Case cases[] = {
        {false, "notch", false, true, false, "Floating pill"},
        {true, "notch", true, false, true, "Notch bar"},
        {true, "pill", true, true, false, "Floating pill"},
        {true, "anything", true, false, true, "Notch bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.topPanel ? " with a top panel" : ""));
        topPanel = c.topPanel;
        settings->selectRecorderStyle(c.style);
        EXPECT_EQ(settings->showsRecorderStyle(), c.recorderStyle);
        EXPECT_EQ(settings->showsIndicatorPosition(), c.position);
        EXPECT_EQ(settings->showsEqualizer(), c.equalizer);
        EXPECT_EQ(settings->showsPillGlass(), c.position);
        EXPECT_EQ(settings->recorderStyleTitle(), c.styleTitle);
    }
    settings->selectRecorderStyle("pill");
    controller->updateConfig([](AppConfig& config) { config.indicatorAnchor = IndicatorAnchor::custom; });
    EXPECT_EQ(settings->indicatorPositionTitle(), "Custom (drag to reposition)");
    EXPECT_EQ(settings->indicatorPositionOptions().size(), 9);
    settings->selectIndicatorPosition("Custom (drag to reposition)");
    EXPECT_EQ(saved().indicatorAnchor, IndicatorAnchor::custom) << "the custom place is kept";
}

// The item of the drawn tree with this object name; none when nothing drawn has it.
QQuickItem* settingsItemBelow(QQuickItem* item, const QString& name)
{
    if (item == nullptr || item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = settingsItemBelow(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem* settingsItem(QQuickView& view, const char* name)
{
    return settingsItemBelow(view.contentItem(), QString::fromLatin1(name));
}

TEST_F(SettingsViewTest, TheMainWindowsSettingsTabDrawsTheSidebarAndTheGeneralPage)
{
    startUp();
    // The window's own settings model takes the requests over.
    settings.reset();
    MainWindowController window(*controller, main, clock);
    controller->appState().openSettings();
    window.show();
    QQuickView& view = *window.window();
    ASSERT_TRUE(view.errors().isEmpty());
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return settingsItem(view, "settings.generalPane") != nullptr; }))
        << "the General page never showed";
    for (const char* row : {"settings.section.general", "settings.section.permissions", "settings.section.about"}) {
        EXPECT_NE(settingsItem(view, row), nullptr) << row;
    }
    EXPECT_EQ(settingsItem(view, "settings.heading")->property("text").toString(), "General");
    EXPECT_NE(settingsItem(view, "settings.appIcon.2a-lavender-yellow"), nullptr);
    EXPECT_NE(settingsItem(view, "settings.accent.377aff"), nullptr);
    view.resize(1280, 928);
    const QImage image = view.grabWindow();
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / "settings-general.png").string())));

    // A pane asked for elsewhere replaces the page.
    controller->appState().setPendingSettingsPane(std::string("shortcuts"));
    EXPECT_TRUE(testing::pumpEventsUntil(
        [&] { return settingsItem(view, "settings.heading")->property("text").toString() == "Shortcuts"; }));
    EXPECT_TRUE(testing::pumpEventsUntil([&] { return settingsItem(view, "settings.generalPane") == nullptr; }));
    window.close();
}

}  // namespace
}  // namespace tandrel
