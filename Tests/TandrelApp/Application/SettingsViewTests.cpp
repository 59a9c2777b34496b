// The settings screen over a real settings file and a real library: its panes and their
// routing, the general pane's controls as the views call them, and the window drawn offscreen
// with its sidebar and page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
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
#include "TandrelApp/Application/DictationPaneModel.hpp"
#include "TandrelApp/Application/MainWindowController.hpp"
#include "TandrelApp/Application/PermissionsPaneModel.hpp"
#include "TandrelApp/Application/ScreenContextSwitch.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Application/SettingsViewModel.hpp"
#include "TandrelApp/Application/ShortcutsViewModel.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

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
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return settingsItem(view, "settings.shortcutsPane") != nullptr; }));
    EXPECT_TRUE(view.grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "settings-shortcuts-offscreen.png").string())));
    controller->appState().setPendingSettingsPane(std::string("dictation"));
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return settingsItem(view, "settings.dictationPane") != nullptr; }));
    EXPECT_EQ(settingsItem(view, "settings.heading")->property("text").toString(), "Dictation");
    EXPECT_TRUE(view.grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "settings-dictation.png").string())));
    controller->appState().setPendingSettingsPane(std::string("permissions"));
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return settingsItem(view, "settings.permission.systemAudio") != nullptr; }));
    EXPECT_TRUE(view.grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "settings-permissions.png").string())));
    window.close();
}


// The shortcuts editor over the same controller: keys arrive as the window's key events do.
class ShortcutsEditorTest : public SettingsViewTest {
protected:
    static constexpr int pushToTalk = 0;
    static constexpr int computerUse = 1;
    static constexpr int meetingRecording = 2;
    // Keysyms of the keys the tests press.
    static constexpr quint32 superRight = 0xffec;
    static constexpr quint32 superLeft = 0xffeb;
    static constexpr quint32 shiftLeft = 0xffe1;
    static constexpr quint32 altRight = 0xffea;
    static constexpr quint32 escape = 0xff1b;
    static constexpr quint32 letterK = 'K';
    static constexpr quint32 letterW = 'w';
    static constexpr quint32 digit5 = '5';
    static constexpr int qtSuper = Qt::MetaModifier;
    static constexpr int qtShift = Qt::ShiftModifier;

    QVariantMap row(int target) { return editor.rows()[target].toMap(); }

    ShortcutsViewModel editor{*controller, *changes};
};

TEST_F(ShortcutsEditorTest, AModifierIsTakenWhenTheLastOnePressedIsReleased)
{
    startUp();
    editor.captureButtonClicked(pushToTalk);
    EXPECT_EQ(row(pushToTalk)["shown"].toString(), "Press a modifier key...");
    EXPECT_FALSE(editor.keyPressed(altRight, 0)) << "modifiers pass on";
    EXPECT_FALSE(editor.keyPressed(superRight, Qt::AltModifier));
    editor.keyReleased(altRight);
    EXPECT_TRUE(editor.isCapturing()) << "Right Alt was not the last one pressed";
    editor.keyReleased(superRight);
    EXPECT_FALSE(editor.isCapturing());
    EXPECT_NE(savedJSON().find("\"keyCode\" : 54,\n    \"label\" : \"Right Cmd\""), std::string::npos) << savedJSON();
    EXPECT_EQ(saved().dictationHotkey, (HotkeyConfig{54, "Right Cmd", std::nullopt, std::nullopt}));
    EXPECT_EQ(row(pushToTalk)["shown"].toString(), "Right Super");
    EXPECT_TRUE(editor.messages().isEmpty());

    // A letter for Push to Talk passes on and the capture goes on; Escape ends it unchanged.
    editor.captureButtonClicked(pushToTalk);
    EXPECT_FALSE(editor.keyPressed(letterK, qtSuper));
    EXPECT_TRUE(editor.isCapturing());
    EXPECT_TRUE(editor.keyPressed(escape, 0));
    EXPECT_FALSE(editor.isCapturing());
    EXPECT_EQ(saved().dictationHotkey.keyCode, 54);

    // A second click on the button cancels; another row's button moves the capture.
    editor.captureButtonClicked(pushToTalk);
    editor.captureButtonClicked(pushToTalk);
    EXPECT_FALSE(editor.isCapturing());
    editor.captureButtonClicked(pushToTalk);
    editor.captureButtonClicked(meetingRecording);
    EXPECT_TRUE(row(meetingRecording)["recording"].toBool());
    EXPECT_FALSE(row(pushToTalk)["recording"].toBool());
}

TEST_F(ShortcutsEditorTest, ACombinationForMeetingRecordingIsStoredAndSwitchesItOn)
{
    startUp();
    EXPECT_EQ(row(meetingRecording)["shown"].toString(), "Not set");
    EXPECT_FALSE(row(meetingRecording)["showsThreshold"].toBool());
    editor.captureButtonClicked(meetingRecording);
    EXPECT_EQ(row(meetingRecording)["shown"].toString(), "Press a key or modifier...");
    EXPECT_FALSE(editor.keyPressed(letterK, qtShift)) << "Shift alone makes no shortcut";
    EXPECT_FALSE(editor.keyPressed(digit5, qtSuper)) << "only letters";
    EXPECT_TRUE(editor.isCapturing());
    editor.keyPressed(superLeft, 0);
    editor.keyPressed(shiftLeft, qtSuper);
    EXPECT_TRUE(editor.keyPressed(letterK, qtSuper | qtShift));
    EXPECT_FALSE(editor.isCapturing());
    const AppConfig stored = saved();
    EXPECT_EQ(stored.meetingRecordingHotkey,
              (HotkeyConfig{0xFFFF, "⌘⇧K", HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier, 40}));
    EXPECT_TRUE(stored.enableMeetingRecordingHotkey);
    EXPECT_TRUE(editor.messages().isEmpty());
    EXPECT_EQ(row(meetingRecording)["shown"].toString(), "Super+Shift+K");
    editor.keyReleased(superLeft);
    EXPECT_EQ(saved().meetingRecordingHotkey.keyCode, 0xFFFF) << "the release after the commit takes nothing";

    // A combination other applications take is stored with a warning.
    editor.captureButtonClicked(meetingRecording);
    EXPECT_TRUE(editor.keyPressed(letterW, qtSuper));
    EXPECT_EQ(saved().meetingRecordingHotkey.combinationKeyCode, std::optional<std::uint16_t>(13));
    EXPECT_EQ(editor.messages().size(), 1);

    // Clearing switches it off and keeps the key.
    editor.clearShortcut(meetingRecording);
    EXPECT_FALSE(saved().enableMeetingRecordingHotkey);
    EXPECT_EQ(saved().meetingRecordingHotkey.combinationKeyCode, std::optional<std::uint16_t>(13));
    EXPECT_EQ(row(meetingRecording)["shown"].toString(), "Not set");
    EXPECT_FALSE(row(meetingRecording)["showsClear"].toBool());
}

TEST_F(ShortcutsEditorTest, AKeyTheOtherShortcutHoldsIsRefusedWithItsLine)
{
    startUp();
    controller->updateConfig([](AppConfig& config) { config.enableComputerUseHotkey = true; });
    editor.captureButtonClicked(pushToTalk);
    editor.keyPressed(superRight, 0);
    editor.keyReleased(superRight);
    EXPECT_FALSE(editor.isCapturing());
    EXPECT_EQ(editor.messages(), QStringList{"These shortcuts need different keys."});
    EXPECT_EQ(saved().dictationHotkey.keyCode, 61) << "the stored key stays";
    // Starting the next capture clears the lines.
    editor.captureButtonClicked(pushToTalk);
    EXPECT_TRUE(editor.messages().isEmpty());
}

TEST_F(ShortcutsEditorTest, ThresholdsHandsFreeAndTheResetWriteTheSettingsFile)
{
    startUp();
    EXPECT_FALSE(editor.canReset());
    struct Case {
        int target;
        const char* typed;
        std::int64_t AppConfig::*field;
        std::int64_t stored;
    };
    const Case cases[] = {
        {pushToTalk, "10", &AppConfig::hotkeyTriggerThresholdMS, 50},
        {meetingRecording, "5000", &AppConfig::meetingRecordingHotkeyTriggerThresholdMS, 2000},
        {computerUse, "300", &AppConfig::computerUseHotkeyTriggerThresholdMS, 300},
        {computerUse, "abc", &AppConfig::computerUseHotkeyTriggerThresholdMS, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor.setThreshold(c.target, c.typed);
        EXPECT_EQ(saved().*c.field, c.stored);
    }
    EXPECT_EQ(row(pushToTalk)["threshold"].toLongLong(), 50);
    EXPECT_NE(savedJSON().find("\"hotkey_trigger_threshold_ms\" : 50"), std::string::npos);

    editor.setHandsFree(false);
    EXPECT_NE(savedJSON().find("\"enable_double_tap_dictation\" : false"), std::string::npos);
    EXPECT_FALSE(editor.handsFree());

    EXPECT_TRUE(editor.canReset());
    editor.resetDefaults();
    EXPECT_FALSE(editor.canReset());
    EXPECT_EQ(saved().hotkeyTriggerThresholdMS, 250);
    EXPECT_FALSE(saved().enableDoubleTapDictation) << "the reset leaves hands-free alone";
    EXPECT_TRUE(editor.messages().isEmpty());
}

// The Dictation page over a clean-up catalogue the test decides and a screen it may not read.
class DictationPaneTest : public SettingsViewTest {
protected:
    class ScreenReadable final : public ScreenCapturePermission {
    public:
        bool isGranted() override { return granted; }
        bool requestAccess() override { return granted; }
        bool granted = false;
    };

    std::vector<PostProcessorOption> onDisk;
    ScreenReadable screen;
    QSettings viewDefaults{QString::fromStdString((root / "view-defaults.ini").string()), QSettings::IniFormat};
    SettingsPendingScreenContextRequestStore pendingStore{viewDefaults};
    ManualClock wallClock{Clock::WallTime{std::chrono::seconds(1'760'000'000)}};
    ScreenContextSwitch screenContext{*controller, *changes, screen, pendingStore, wallClock};
    DictationPaneModel pane{*controller, *changes, screenContext, [this] { return onDisk; }};
};

TEST_F(DictationPaneTest, TheSwitchesWriteTheSettingsFileAndTheCleanupModelComesFromTheModelsOnDisk)
{
    startUp();
    pane.setPauseMedia(true);
    pane.setMuteSystemAudio(true);
    EXPECT_NE(savedJSON().find("\"pause_media_during_dictation\" : true"), std::string::npos);
    EXPECT_NE(savedJSON().find("\"mute_system_audio_during_dictation\" : true"), std::string::npos);
    EXPECT_TRUE(pane.pauseMedia());
    EXPECT_TRUE(pane.muteSystemAudio());

    // Without a model on disk the clean-up stays off and the Models page is asked for.
    pane.refresh();
    EXPECT_TRUE(pane.cleanupModels().isEmpty());
    pane.setPostProcessorEnabled(true);
    EXPECT_FALSE(pane.postProcessorEnabled());
    EXPECT_EQ(settings->selectedPane(), "models") << "the request was taken over";

    // With two on disk the menu lists them; the active one is shown, and picking the other stores it.
    onDisk = {PostProcessorOption::finetunedV2(), PostProcessorOption::qwen35_0_8b()};
    pane.refresh();
    EXPECT_EQ(pane.cleanupModels(), (QStringList{QString::fromStdString(onDisk[0].label),
                                                 QString::fromStdString(onDisk[1].label)}));
    pane.setPostProcessorEnabled(true);
    EXPECT_TRUE(pane.postProcessorEnabled());
    pane.selectCleanupModel(QString::fromStdString(onDisk[1].label));
    EXPECT_EQ(saved().activePostProcessorId, onDisk[1].id);
    EXPECT_EQ(pane.cleanupModelTitle(), QString::fromStdString(onDisk[1].label));
    pane.selectCleanupModel("No such model");
    EXPECT_EQ(saved().activePostProcessorId, onDisk[1].id);
}

TEST_F(DictationPaneTest, AppContextAsksUntilTheScreenIsReadableAndThenSwitches)
{
    startUp();
    pane.refresh();
    EXPECT_FALSE(pane.screenRecordingGranted()) << "the page offers Allow";
    pane.setScreenContext(true);
    EXPECT_FALSE(saved().enableScreenContext) << "nothing captures before the grant";
    screen.granted = true;
    pane.refresh();
    EXPECT_TRUE(pane.screenRecordingGranted());
    EXPECT_TRUE(saved().enableScreenContext) << "the waiting request is enacted";
    pane.setScreenContext(false);
    EXPECT_FALSE(saved().enableScreenContext);
}

// The Permissions page over answers the test decides, and the desktop's own probe.
class PermissionsPaneTest : public DictationPaneTest {
protected:
    class DecidedPermissions final : public PermissionProbe {
    public:
        PermissionFacts read() override { return facts; }
        void allowAccessibility() override { facts.accessibility = true; }
        bool openSoundSettings() override
        {
            ++soundSettingsOpened;
            return true;
        }
        PermissionFacts facts;
        int soundSettingsOpened = 0;
    };

    QVariantMap permissionRow(const char* id)
    {
        for (const QVariant& row : permissions.rows()) {
            if (row.toMap()["id"].toString() == QLatin1String(id)) {
                return row.toMap();
            }
        }
        return {};
    }

    DecidedPermissions probe;
    PermissionsPaneModel permissions{probe, screenContext, main, clock};
};

TEST_F(PermissionsPaneTest, AMissingPermissionSaysHowToGrantItAndAllowDoesWhatTheDesktopCan)
{
    startUp();
    QStringList titles;
    for (const QVariant& row : permissions.rows()) {
        titles.push_back(row.toMap()["title"].toString());
    }
    EXPECT_EQ(titles, (QStringList{"Microphone", "Accessibility", "Input Monitoring", "Screen Recording", "System Audio"}));

    probe.facts = {.microphone = false, .systemAudio = true, .accessibility = false, .inputMonitoring = true,
                   .screenRecording = true};
    permissions.pageShown();
    main.runUntilIdle();
    EXPECT_EQ(permissionRow("microphone")["description"].toString(), "Start PipeWire or PulseAudio and connect a microphone");
    EXPECT_FALSE(permissionRow("microphone")["granted"].toBool());
    EXPECT_EQ(permissionRow("systemAudio")["description"].toString(), "Records audio from meeting apps");
    EXPECT_TRUE(permissionRow("systemAudio")["granted"].toBool());

    // Allow turns the assistive technologies on and the row shows it at once.
    permissions.allow("accessibility");
    EXPECT_TRUE(permissionRow("accessibility")["granted"].toBool());
    permissions.allow("microphone");
    EXPECT_EQ(probe.soundSettingsOpened, 1);

    // Polling stops with the page: a later change shows only when it is shown again.
    permissions.pageHidden();
    probe.facts.microphone = true;
    clock.advance(std::chrono::seconds(5));
    main.runUntilIdle();
    EXPECT_FALSE(permissionRow("microphone")["granted"].toBool());
    permissions.pageShown();
    main.runUntilIdle();
    EXPECT_TRUE(permissionRow("microphone")["granted"].toBool());
    permissions.pageHidden();
}

// Under the test services their sound server records and their X display is readable. (Their
// accessibility launcher keeps its switch in dconf, which the test session lacks.)
TEST(DesktopPermissionProbeTest, TheTestSessionsSoundServerAndDisplayAreFound)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no test session: run through scripts/with-test-services (make test)");
    }
    DesktopPermissionProbe probe;
    const PermissionFacts facts = probe.read();
    EXPECT_TRUE(facts.microphone);
    EXPECT_TRUE(facts.systemAudio);
    EXPECT_TRUE(facts.screenRecording);
}

}  // namespace
}  // namespace tandrel
