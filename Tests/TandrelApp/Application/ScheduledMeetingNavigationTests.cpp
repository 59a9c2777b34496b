// The scheduled-meeting operations of the meetings area over a real library and real notes file;
// the recording coordinator is a stand-in that records what it was asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "ApplicationTestSupport.hpp"
#include "MeetingRecordingFake.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CalendarOccurrenceKey, IsTheEventIDAndTheStartInWholeSecondsTruncated)
{
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {{1767225600.0, "evt-1|1767225600"}, {1767225600.999, "evt-1|1767225600"}, {-1.5, "evt-1|-1"}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(CalendarOccurrenceKey("evt-1", Date(std::chrono::duration<double>(testCase.seconds))).raw(),
                  testCase.expected);
    }
}

class ScheduledMeetingNavigationTest : public ::testing::Test {
protected:
    ScheduledMeetingNavigationTest()
    {
        testing::offscreenApplication();
        store.prepareForUse();
    }
    ~ScheduledMeetingNavigationTest() override { controller.reset(); }

    void startUp()
    {
        AppStartupDependencies dependencies;
        dependencies.observesDistributedDataChanges = false;
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin,
                                                     store, dependencies);
        controller->attemptDatabaseStartup();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (state().databasePreparationInFlight() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::available());
        controller->setMeetingRecordingEntry(&recording);
    }

    static UnifiedCalendarEvent event(const std::string& id, bool titled = true)
    {
        return {.providerEventID = id,
                .title = titled ? "Planning" : "Untitled event",
                .hasExplicitTitle = titled,
                .startDate = *parseISO8601("2026-06-01T09:00:00Z"),
                .endDate = *parseISO8601("2026-06-01T09:30:00Z"),
                .isAllDay = false};
    }

    static std::string keyOf(const UnifiedCalendarEvent& scheduled)
    {
        return CalendarOccurrenceKey(scheduled.providerEventID, scheduled.startDate).raw();
    }

    std::int64_t insertMeetingFor(const UnifiedCalendarEvent& scheduled)
    {
        MeetingWriteValues values{};
        values.title = scheduled.title;
        values.calendarEventID = keyOf(scheduled);
        values.startTime = scheduled.startDate;
        values.endTime = scheduled.endDate;
        return store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    }

    fs::path notesFile() const
    {
        return AppPaths::defaultSupportDirectoryURL(AppIdentity::current().supportDirectoryName()) /
               ScheduledMeetingFiles::notesFileName;
    }

    static std::string contents(const fs::path& file)
    {
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    AppState& state() { return controller->appState(); }

    testing::TemporaryHome home;
    testing::TemporaryDirectory folder;
    ConfigStore configStore{folder / "config.json"};
    XDGAutostartLaunchAtLoginManager launchAtLogin{folder / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{folder / "recorder.db"};
    testing::FakeMeetingRecording recording;
    std::unique_ptr<AppController> controller;
};

TEST_F(ScheduledMeetingNavigationTest, AnOccurrenceOpensItsRecordedMeetingElseItsPreview)
{
    const UnifiedCalendarEvent recorded = event("recorded");
    const std::int64_t id = insertMeetingFor(recorded);
    startUp();

    controller->showScheduledMeeting(recorded);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(id));
    EXPECT_EQ(state().scheduledEventPreview(), std::nullopt);

    const UnifiedCalendarEvent upcoming = event("upcoming");
    controller->showScheduledMeeting(upcoming);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::browser());
    EXPECT_EQ(state().selectedMeetingID(), std::nullopt);
    EXPECT_EQ(state().selectedMeetingRecord(), std::nullopt);
    EXPECT_EQ(state().scheduledEventPreview(), upcoming);
    EXPECT_EQ(state().visibleScheduledEventPreview(), upcoming);
    state().setSelectedTab(DashboardTab::templates);
    EXPECT_EQ(state().visibleScheduledEventPreview(), std::nullopt) << "only the meetings area shows it";

    controller->showMeetingLibrary();
    EXPECT_EQ(state().scheduledEventPreview(), std::nullopt) << "any other view of the area clears it";

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->showScheduledMeeting(recorded);
    EXPECT_EQ(state().scheduledEventPreview(), recorded) << "without the library only the preview can be shown";
}

TEST_F(ScheduledMeetingNavigationTest, StartingAScheduledRecordingStartsOnlyWhenNothingElseIsBeingCaptured)
{
    const UnifiedCalendarEvent recorded = event("recorded");
    const std::int64_t recordedID = insertMeetingFor(recorded);
    startUp();

    controller->startScheduledMeetingRecording(recorded);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(recordedID));
    EXPECT_TRUE(recording.requests.empty()) << "a recorded occurrence is opened, not recorded again";

    const UnifiedCalendarEvent untitled = event("untitled", false);
    for (bool testing::FakeMeetingRecording::*busy :
         {&testing::FakeMeetingRecording::recording, &testing::FakeMeetingRecording::stopping, &testing::FakeMeetingRecording::starting}) {
        recording.*busy = true;
        controller->startScheduledMeetingRecording(untitled);
        recording.*busy = false;
    }
    EXPECT_TRUE(recording.requests.empty());

    controller->startScheduledMeetingRecording(untitled);
    ASSERT_EQ(recording.requests.size(), 1u);
    const MeetingRecordingStartRequest& request = recording.requests.front();
    EXPECT_EQ(request.title, "Untitled event");
    EXPECT_EQ(request.initialTitleSource, MeetingInitialTitleSource::fallback);
    EXPECT_EQ(request.calendarEventID, CalendarOccurrenceKey("untitled", untitled.startDate));
    EXPECT_TRUE(request.openDocument);
    EXPECT_EQ(request.endDate, untitled.endDate);
    EXPECT_EQ(state().selectedTab(), DashboardTab::meetings);

    // A refused start whose meeting row was created meanwhile shows that meeting.
    const UnifiedCalendarEvent titled = event("titled");
    recording.accepts = false;
    std::optional<std::int64_t> created;
    recording.onStart = [&](const MeetingRecordingStartRequest&) { created = insertMeetingFor(titled); };
    controller->startScheduledMeetingRecording(titled);
    EXPECT_EQ(recording.requests.back().initialTitleSource, MeetingInitialTitleSource::calendar);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(*created));

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->startScheduledMeetingRecording(event("later"));
    EXPECT_EQ(recording.requests.size(), 2u) << "no start without the library";
}

TEST_F(ScheduledMeetingNavigationTest, TheActiveMeetingIsShownOnlyWhileItIsCaptured)
{
    startUp();
    const std::int64_t id = insertMeetingFor(event("live"));
    recording.activeID = id;
    controller->showActiveMeetingDocumentIfNeeded();
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::browser()) << "an idle coordinator";
    recording.stopping = true;
    controller->showActiveMeetingDocumentIfNeeded();
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(id));
}

TEST_F(ScheduledMeetingNavigationTest, PreparedNotesAreSavedWholeAndAnUnreadableFileIsNeverReplaced)
{
    fs::create_directories(notesFile().parent_path());
    std::ofstream(notesFile()) << R"({"kept|1":"from last time"})";
    fs::permissions(notesFile(), fs::perms::owner_read | fs::perms::owner_write);
    startUp();
    EXPECT_EQ(state().scheduledMeetingNotes(), (ScheduledMeetingFiles::Map{{"kept|1", "from last time"}}));

    controller->setScheduledMeetingNote("Agenda", "a|2");
    controller->setScheduledMeetingNote(" ", "b|3");
    controller->setScheduledMeetingNote("", "kept|1");
    EXPECT_EQ(contents(notesFile()), R"({"a|2":"Agenda","b|3":" "})");
    EXPECT_EQ(fs::status(notesFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    std::ofstream(notesFile()) << "{\"a|2\": ";  // damaged outside the application
    testing::StandardErrorCapture capture;
    controller->setScheduledMeetingNote("More", "c|4");
    const std::string log = capture.finish();
    EXPECT_EQ(contents(notesFile()), "{\"a|2\": ");
    EXPECT_EQ(state().scheduledMeetingNotes().count("c|4"), 0u) << "an unsaved note would vanish at the next start";
    EXPECT_NE(log.find("scheduled_meeting_notes_not_overwritten"), std::string::npos) << log;

    fs::remove(notesFile());
    controller->setScheduledMeetingNote("Again", "c|4");
    EXPECT_EQ(contents(notesFile()), R"({"a|2":"Agenda","b|3":" ","c|4":"Again"})");
}

// The message box that an alert put on screen, if any.
QMessageBox* shownAlert(const QString& wanted)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && (box->text().contains(wanted) || box->informativeText().contains(wanted))) {
            return box;
        }
    }
    return nullptr;
}

TEST_F(ScheduledMeetingNavigationTest, ANotesFileItsOwnerMayNotReadIsLeftAloneAndTheUserIsTold)
{
    fs::create_directories(notesFile().parent_path());
    std::ofstream(notesFile()) << R"({"kept|1":"from last time"})";
    fs::permissions(notesFile(), fs::perms::none);
    startUp();
    QWidget window;  // the alert needs a window to ride on
    window.show();

    EXPECT_FALSE(controller->setScheduledMeetingNote("Agenda", "a|2"));
    EXPECT_FALSE(controller->setScheduledMeetingNote("Agenda!", "a|2"));
    fs::permissions(notesFile(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contents(notesFile()), R"({"kept|1":"from last time"})");
    EXPECT_TRUE(state().scheduledMeetingNotes().empty());
    QMessageBox* alert = shownAlert("cannot be read");
    ASSERT_NE(alert, nullptr) << "the user was not told that the note was not saved";
    alert->close();
    QApplication::processEvents();
    EXPECT_EQ(shownAlert("cannot be read"), nullptr) << "one alert for repeated edits";

    EXPECT_TRUE(controller->setScheduledMeetingNote("Agenda", "a|2"));
    EXPECT_EQ(contents(notesFile()), R"({"a|2":"Agenda","kept|1":"from last time"})");
}

TEST_F(ScheduledMeetingNavigationTest, ATemplateChoiceShowsOnlyOnceSavedAndAFailedSaveKeepsThePreviousOne)
{
    const fs::path file = notesFile().parent_path() / ScheduledMeetingFiles::templatesFileName;
    startUp();
    QWidget window;  // the alert needs a window to ride on
    window.show();

    EXPECT_TRUE(controller->setScheduledMeetingTemplate("standup", "a|2"));
    EXPECT_TRUE(controller->setScheduledMeetingTemplate("one_on_one", "b|3"));
    EXPECT_EQ(contents(file), R"({"a|2":"standup","b|3":"one_on_one"})");
    EXPECT_TRUE(controller->setScheduledMeetingTemplate(ScheduledMeetingFiles::automaticTemplateChoiceID, "b|3"));
    EXPECT_EQ(contents(file), R"({"a|2":"standup"})");
    EXPECT_EQ(state().scheduledMeetingTemplates(), (ScheduledMeetingFiles::Map{{"a|2", "standup"}}));

    fs::remove(file);
    EXPECT_TRUE(controller->setScheduledMeetingTemplate(ScheduledMeetingFiles::automaticTemplateChoiceID, "c|4"));
    EXPECT_FALSE(fs::exists(file)) << "the automatic choice of an occurrence without one writes nothing";

    // A file its owner may not read, then a support folder that is no folder: each keeps the old
    // choice and its file.
    const fs::path support = file.parent_path();
    const fs::path aside = support.string() + ".aside";
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mend;
    } faults[] = {
        {"unreadable file", [&] { fs::permissions(file, fs::perms::none); },
         [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); }},
        {"folder replaced by a file",
         [&] {
             fs::rename(support, aside);
             std::ofstream(support) << "";
         },
         [&] {
             fs::remove(support);
             fs::rename(aside, support);
         }},
    };
    for (const auto& fault : faults) {
        std::ofstream(file) << R"({"a|2":"standup"})";
        fault.breakIt();
        testing::StandardErrorCapture capture;
        EXPECT_FALSE(controller->setScheduledMeetingTemplate("retro", "a|2")) << fault.name;
        const std::string log = capture.finish();
        fault.mend();
        EXPECT_EQ(contents(file), R"({"a|2":"standup"})") << fault.name;
        EXPECT_EQ(state().scheduledMeetingTemplates().at("a|2"), "standup") << fault.name;
        EXPECT_NE(log.find("scheduled_template_sidecar_write_failed"), std::string::npos) << fault.name << log;
        QMessageBox* alert = shownAlert("template");
        ASSERT_NE(alert, nullptr) << fault.name << ": the user was not told";
        alert->close();
        QApplication::processEvents();
    }
    EXPECT_TRUE(controller->setScheduledMeetingTemplate("retro", "a|2"));
    EXPECT_EQ(contents(file), R"({"a|2":"retro"})");
}

TEST_F(ScheduledMeetingNavigationTest, TheTrayMenusMeetingActionsGoToTheRecordingCoordinator)
{
    startUp();
    controller->perform(StatusBarAction::toggleMeetingRecording, "");
    controller->perform(StatusBarAction::toggleMeetingRecordingPause, "");  // no session: not paused
    recording.paused = true;
    controller->perform(StatusBarAction::toggleMeetingRecordingPause, "");
    controller->perform(StatusBarAction::discardMeetingWithConfirmation, "");
    EXPECT_EQ(recording.actions, (std::vector<std::string>{"toggle", "pause", "resume", "discard"}));

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->perform(StatusBarAction::toggleMeetingRecording, "");
    EXPECT_EQ(recording.actions.size(), 4u) << "without the library the menu shows recovery instead";
}

}  // namespace
}  // namespace tandrel
