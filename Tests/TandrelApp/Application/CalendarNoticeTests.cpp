// The calendar inside the controller, over calendar folders written by the tests: upcoming and
// starting-now notices, automatic recording with what the user prepared, and the notices' faults
// that must not come back.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "MeetingRecordingFake.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/MeetingDetection/Support/FakeMeetingAudioSystem.hpp"
#include "TandrelApp/MeetingDetection/Support/RecordingNotificationView.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long long noticeStart = 1'800'000'000;  // the clock's first reading

std::string ical(long long seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

class RecordingPanel final : public MeetingNoticePanel {
public:
    bool show(MeetingNotice notice) override
    {
        if (!notices.empty() && notices.back().onReplaced) {
            notices.back().onReplaced();
        }
        notices.push_back(std::move(notice));
        return shows;
    }
    std::vector<MeetingNotice> notices;
    bool shows = true;
};

// Takes the links the desktop's opener is handed for its schemes, in place of launching anything.
class LinkOpener final : public QObject {
    Q_OBJECT
public:
    explicit LinkOpener(const std::vector<QString>& schemes) : schemes_(schemes)
    {
        for (const QString& scheme : schemes_) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~LinkOpener() override
    {
        for (const QString& scheme : schemes_) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

private:
    std::vector<QString> schemes_;
};

// The calendar's notifications; the offscreen platform has no tray, whose notice is not one of them.
class RecordingNotifier final : public DesktopNotifier {
public:
    void notify(const std::string& summary, const std::string& body) override
    {
        if (!summary.ends_with("is running without a tray icon")) {
            sent.push_back(summary + " / " + body);
        }
    }
    std::vector<std::string> sent;
};

class CalendarNoticeTest : public ::testing::Test {
protected:
    CalendarNoticeTest()
    {
        testing::offscreenApplication();
        store.prepareForUse();
    }
    ~CalendarNoticeTest() override
    {
        controller.reset();
        auto settling = monitor->settleForApplicationTermination();
        settling.startDetached(main);
        main.runUntilIdle();
    }

    void configure(const std::function<void(AppConfig&)>& change)
    {
        AppConfig config = configStore.load();
        change(config);
        configStore.save(config);
    }

    void writeMeeting(const std::string& uid, long long startOffset, const std::string& link) const
    {
        const fs::path file = *platform::xdgFolder(platform::XDGFolder::data) / "calendars" / "work" / (uid + ".ics");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
                            << "\r\nDTSTAMP:" << ical(noticeStart) << "\r\nDTSTART:" << ical(noticeStart + startOffset)
                            << "\r\nDTEND:" << ical(noticeStart + startOffset + 1800) << "\r\nSUMMARY:Standup\r\nLOCATION:" << link
                            << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }

    fs::path supportFile(const char* name) const
    {
        return AppPaths::defaultSupportDirectoryURL(AppIdentity::current().supportDirectoryName()) / name;
    }

    // With `floatingPanel` the notices go to detection's floating notice (drawn in memory) and
    // detection runs beside the calendar; otherwise to the recording panel.
    void startUp(bool floatingPanel = false)
    {
        AppStartupDependencies dependencies;
        dependencies.observesDistributedDataChanges = false;
        if (floatingPanel) {
            dependencies.meetingMonitor = [this] { return monitor; };
            dependencies.meetingNotificationView = [this] {
                auto recordingView = std::make_unique<testing::RecordingView>();
                view = recordingView.get();
                return recordingView;
            };
        }
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store,
                                                     dependencies);
        controller->setMeetingRecordingEntry(&recording);
        if (!floatingPanel) {
            controller->setMeetingNoticePanel(&panel);
        }
        controller->setDesktopNotifier(&notifier);
        controller->attemptDatabaseStartup();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (controller->appState().databasePreparationInFlight() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(controller->appState().databaseAvailability(), DatabaseAvailabilityState::available());
    }

    void advance(std::chrono::seconds seconds)
    {
        clock.advance(seconds);
        main.runUntilIdle();
    }

    static MeetingCandidate liveZoomMeeting()
    {
        return MeetingCandidate("zoom", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt,
                                {MeetingCandidate::Evidence::audioInputProcess, MeetingCandidate::Evidence::micActive},
                                DetectionDate(std::chrono::seconds(noticeStart)), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt);
    }

    testing::TemporaryHome home;
    testing::TemporaryDirectory folder;
    ConfigStore configStore{folder / "config.json"};
    XDGAutostartLaunchAtLoginManager launchAtLogin{folder / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock{ManualClock::WallTime(std::chrono::seconds(noticeStart))};
    DictationStore store{folder / "recorder.db"};
    testing::FakeMeetingRecording recording;
    RecordingPanel panel;
    RecordingNotifier notifier;
    testing::TemporaryDirectory cameras;
    std::shared_ptr<MeetingMonitor> monitor = MeetingMonitor::create(
        {.main = &main, .clock = &clock, .audio = std::make_shared<testing::FakeMeetingAudioSystem>(),
         .sensorAttributionMonitor = nullptr, .cameras = CameraDeviceLocations{cameras.path(), "video", "/proc"},
         .runningApplications = [] { return RunningApplications{}; }, .serviceExecutor = &main});
    testing::RecordingView* view = nullptr;
    std::unique_ptr<AppController> controller;
};

TEST_F(CalendarNoticeTest, AZoomMeetingIsAnnouncedAheadThenAtItsStartAndRecordsItselfWithWhatWasPrepared)
{
    configure([](AppConfig& config) {
        config.scheduledMeetingNotificationLeadTime = ScheduledMeetingNotificationLeadTime::oneMinute;
        config.autoRecordMeetings = true;
    });
    writeMeeting("standup-1", 20, "Zoom: https://us02web.zoom.us/j/123456?pwd=abc.");
    const std::string key = "standup-1|" + std::to_string(noticeStart + 20);
    fs::create_directories(supportFile(ScheduledMeetingFiles::notesFileName).parent_path());
    std::ofstream(supportFile(ScheduledMeetingFiles::notesFileName)) << R"({")" << key << R"(":"Ask about the launch"})";
    std::ofstream(supportFile(ScheduledMeetingFiles::templatesFileName)) << R"({")" << key << R"(":"standup"})";
    fs::permissions(supportFile(ScheduledMeetingFiles::notesFileName), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(supportFile(ScheduledMeetingFiles::templatesFileName), fs::perms::owner_read | fs::perms::owner_write);

    startUp();
    ASSERT_EQ(panel.notices.size(), 1u) << "the meeting starts within the minute of lead time";
    const MeetingNotice& upcoming = panel.notices[0];
    EXPECT_EQ(upcoming.title, "Standup");
    EXPECT_NE(upcoming.subtitle.find("starts in 1 min"), std::string::npos) << upcoming.subtitle;
    EXPECT_EQ(upcoming.actionLabel, "Start Recording");
    EXPECT_EQ(upcoming.meetingURL, "https://us02web.zoom.us/j/123456?pwd=abc");
    EXPECT_TRUE(upcoming.onJoinAndRecord && upcoming.onJoinOnly);
    EXPECT_FALSE(upcoming.dismissAfterSeconds);
    ASSERT_EQ(notifier.sent.size(), 1u);
    EXPECT_EQ(notifier.sent[0].rfind("Standup / ", 0), 0u);
    EXPECT_TRUE(controller->calendar().isShowingNotification());

    advance(19s);
    EXPECT_EQ(panel.notices.size(), 1u) << "nothing more before the start";
    advance(1s);
    ASSERT_EQ(panel.notices.size(), 2u) << "the starting-now notice comes at the start";
    EXPECT_EQ(panel.notices[1].subtitle, "Starting now");
    EXPECT_EQ(panel.notices[1].dismissAfterSeconds, 30.0);
    EXPECT_TRUE(recording.requests.empty()) << "no live meeting seen yet";

    controller->noteMeetingActivityCandidate(liveZoomMeeting());
    ASSERT_EQ(recording.requests.size(), 1u) << "the meeting starts by itself once detection sees it live";
    const MeetingRecordingStartRequest& request = recording.requests[0];
    EXPECT_EQ(request.title, "Standup");
    EXPECT_EQ(request.initialTitleSource, MeetingInitialTitleSource::calendar);
    EXPECT_EQ(request.calendarEventID->raw(), key);
    // What the user prepared stays for the recording to take over when the meeting starts.
    EXPECT_EQ(controller->appState().scheduledMeetingNotes().at(key), "Ask about the launch");
    EXPECT_EQ(controller->appState().scheduledMeetingTemplates().at(key), "standup");
    EXPECT_EQ(request.autoStopMeetingURL, "https://us02web.zoom.us/j/123456?pwd=abc");
    EXPECT_EQ(request.endDate, dateFromSecondsSince1970(static_cast<double>(noticeStart + 20 + 1800)));

    controller->noteMeetingActivityCandidate(liveZoomMeeting());
    EXPECT_EQ(recording.requests.size(), 1u) << "one automatic attempt per occurrence";
}

TEST_F(CalendarNoticeTest, ANoticeThatCannotBeShownOrIsReplacedNoLongerHoldsThePanel)
{
    writeMeeting("standup-2", 0, "https://meet.google.com/abc-defg-hij");
    panel.shows = false;
    startUp();
    ASSERT_EQ(panel.notices.size(), 1u);
    EXPECT_FALSE(controller->calendar().isShowingNotification()) << "a notice never shown withholds nothing";

    panel.shows = true;
    controller->calendar().showMeetingStartingNowNotification("Standup", true, CalendarOccurrenceKey("standup-2", {}),
                                                              "https://meet.google.com/abc-defg-hij", std::nullopt, std::nullopt);
    EXPECT_TRUE(controller->calendar().isShowingNotification());
    panel.show(MeetingNotice{.title = "Meeting detected"});  // a detection prompt takes the panel
    EXPECT_FALSE(controller->calendar().isShowingNotification());
}

TEST_F(CalendarNoticeTest, TheMeetingEndNoticeStopsOnlyTheMeetingItWasShownFor)
{
    startUp();
    recording.recording = true;
    recording.activeID = 7;
    controller->calendar().scheduleMeetingEndNotification(dateFromSecondsSince1970(static_cast<double>(noticeStart + 60)), "Planning");
    advance(60s);
    ASSERT_EQ(panel.notices.size(), 1u);
    const MeetingNotice endNotice = panel.notices[0];
    EXPECT_EQ(endNotice.subtitle, "Meeting ended \u2014 scheduled time is over");
    EXPECT_EQ(endNotice.actionLabel, "Stop Recording");

    recording.activeID = 8;  // the user stopped it and started another meeting meanwhile
    endNotice.onStartRecording();
    EXPECT_TRUE(recording.actions.empty()) << "the other meeting keeps recording";
    recording.activeID = 7;
    endNotice.onStartRecording();
    EXPECT_EQ(recording.actions, (std::vector<std::string>{"stop:calendar_end_notification"}));
}

TEST_F(CalendarNoticeTest, CalendarNoticesOwnTheFloatingPanelWhileShownAndDetectionAndCompletionWaitForThem)
{
    configure([](AppConfig& config) {
        config.showMeetingDetectionNotification = true;
        // Announced ahead: the default lead time would wait for the start, 20 seconds away.
        config.scheduledMeetingNotificationLeadTime = ScheduledMeetingNotificationLeadTime::oneMinute;
    });
    const std::string link = "https://meet.google.com/abc-defg-hij";
    writeMeeting("standup-3", 20, link);
    startUp(true);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(controller->meetingDetection(), nullptr);
    MeetingDetectionPrompts& detection = *controller->meetingDetection();
    MeetingNotificationController& floating = detection.notification();
    ASSERT_TRUE(floating.isVisible()) << "the upcoming notice is on the floating panel";
    EXPECT_EQ(view->content.title, "Standup");
    EXPECT_TRUE(view->content.splitMode);
    EXPECT_EQ(view->content.actionLabel, "Join & Record");
    EXPECT_FALSE(floating.currentPromptID());
    EXPECT_TRUE(controller->calendar().isShowingNotification());
    EXPECT_EQ(notifier.sent.size(), 1u) << "the desktop notification still goes out beside it";
    advance(16s);
    EXPECT_TRUE(floating.isVisible() && !view->pendingFade) << "the upcoming notice stays until acted on";
    EXPECT_FALSE(view->countdownRunning);
    const std::optional<CalendarEventContext> scheduled =
        detection.monitor().makeEvaluationContext(DetectionDate(std::chrono::seconds(noticeStart + 16))).calendarEvent;
    ASSERT_TRUE(scheduled) << "detection sees the meeting about to start";
    EXPECT_EQ(scheduled->title(), "Standup");

    const int presented = view->presented;
    detection.presentMeetingDetection(liveZoomMeeting());
    detection.enqueueMeetingCompletionNotification(5, "Planning");
    EXPECT_EQ(view->presented, presented) << "neither a prompt nor the completion notice takes the calendar's panel";
    EXPECT_EQ(view->content.title, "Standup");
    EXPECT_FALSE(detection.presentedMeetingCandidate());
    ASSERT_TRUE(detection.pendingMeetingCompletionNotification());

    floating.click(MeetingNotificationController::Action::dismiss);
    view->finishFade();
    main.runUntilIdle();
    EXPECT_FALSE(controller->calendar().isShowingNotification());
    EXPECT_EQ(detection.monitor().detectionService().globalSuppressUntil(),
              DetectionDate(std::chrono::seconds(noticeStart + 16 + 1804)))
        << "dismissing silences detection prompts until the meeting's scheduled end";
    EXPECT_EQ(view->content.subtitle, "Transcription complete") << "the held notice shows once the calendar lets go";
    EXPECT_EQ(view->content.title, "Planning");
    EXPECT_FALSE(detection.pendingMeetingCompletionNotification());

    // The panel is the calendar's only while its notice is on it: replaced by the meeting-end
    // notice, or never shown for want of a screen, it holds nothing back.
    const CalendarOccurrenceKey key("standup-3", dateFromSecondsSince1970(static_cast<double>(noticeStart + 20)));
    controller->calendar().showMeetingStartingNowNotification("Standup", true, key, link, std::nullopt, std::nullopt);
    EXPECT_EQ(view->content.subtitle, "Starting now");
    EXPECT_TRUE(controller->calendar().isShowingNotification());
    recording.recording = true;
    recording.activeID = 7;
    controller->calendar().scheduleMeetingEndNotification(dateFromSecondsSince1970(static_cast<double>(noticeStart)), "Standup");
    EXPECT_EQ(view->content.subtitle, "Meeting ended \u2014 scheduled time is over");
    EXPECT_FALSE(controller->calendar().isShowingNotification());

    recording.recording = false;
    floating.close();
    view->screenList.clear();
    controller->calendar().showMeetingStartingNowNotification("Standup", true, key, link, std::nullopt, std::nullopt);
    EXPECT_FALSE(floating.isVisible());
    EXPECT_FALSE(controller->calendar().isShowingNotification());
}

TEST_F(CalendarNoticeTest, EveryDetectionPassReachesTheRecordingWhoseAutomaticStopAndScheduledStartsFollowIt)
{
    startUp(true);
    ASSERT_NE(controller->meetingDetection(), nullptr);
    ASSERT_TRUE(monitor->isStarted());
    monitor->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
    for (int step = 0; step < 30 && recording.observations.empty(); ++step) {
        clock.advance(100ms);
        main.runUntilIdle();
    }
    EXPECT_FALSE(recording.observations.empty());
}

TEST_F(CalendarNoticeTest, OnlyAnHTTPSMeetingLinkIsHandedToTheDesktopOpener)
{
    startUp();
    const LinkOpener opener({"file", "https", "zoommtg"});
    const auto join = [&](const std::string& link, bool record) {
        controller->calendar().showMeetingStartingNowNotification("Standup", true, CalendarOccurrenceKey("standup-3", {}), link,
                                                                  std::nullopt, std::nullopt);
        const MeetingNotice& notice = panel.notices.back();
        (record ? notice.onJoinAndRecord : notice.onJoinOnly)();
    };
    join("file:///etc/passwd", false);
    join("zoommtg://zoom.us/join?confno=1", false);
    join("file:///usr/bin/xterm", true);
    EXPECT_TRUE(opener.opened.empty()) << opener.opened.front();

    join("https://meet.google.com/abc-defg-hij", false);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://meet.google.com/abc-defg-hij"});
}

}  // namespace
}  // namespace tandrel

#include "CalendarNoticeTests.moc"
