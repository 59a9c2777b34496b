// The notification service's rules over a stand-in controller: the epoch, the checks' bookkeeping,
// automatic recording and the countdown mode.
#include <gtest/gtest.h>

#include "CalendarFolderFixture.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
constexpr long long start = 1'800'000'000;

class StandInController final : public CalendarNotificationServiceEnvironment, public MeetingNoticePanel {
public:
    bool meetingFeatureMonitorsAllowed() const override { return allowed; }
    bool isTerminationAdmissionSealed() const override { return sealed; }
    const AppConfig& config() const override { return configuration; }
    bool updateConfig(const std::function<void(AppConfig&)>& change) override
    {
        change(configuration);
        return true;
    }
    const std::vector<UnifiedCalendarEvent>& upcomingCalendarEvents() const override { return upcoming; }
    void setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& events) override { upcoming = events; }
    const std::set<std::string>& hiddenCalendarEventIDs() const override { return hidden; }
    void setHiddenCalendarEventIDs(const std::set<std::string>& keys) override { hidden = keys; }
    CalendarContactsAuthorizationState calendarContactsAuthorizationState() const override { return contacts; }
    void setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState state) override { contacts = state; }
    void setAvailableCalendars(const std::vector<AvailableCalendar>&) override {}
    bool isMeetingRecording() const override { return recording; }
    bool isStartingMeetingRecording() const override { return false; }
    bool isStoppingMeetingRecording() const override { return false; }
    std::optional<std::int64_t> activeMeetingID() const override { return std::nullopt; }
    bool startMeetingRecording(const ScheduledMeetingRecordingStart& request) override
    {
        starts.push_back(request.calendarEventID.raw());
        return true;
    }
    void stopMeetingRecording(const std::string&) override {}
    void joinOnly(const std::string&, std::optional<Date>) override {}
    void openURL(const std::string&) override {}
    void suppressMeetingDetection(double seconds) override { suppressions.push_back(seconds); }
    bool requestMeetingDetectionEvaluation(bool) override { return false; }
    std::optional<std::pair<MeetingCandidate, Date>> latestMeetingActivity() const override { return activity; }
    bool requireDatabaseAvailableForMeeting() override { return true; }
    bool ensureBasicDictationPermissionsBeforeDashboard() override { return true; }
    void presentMeetingsWindow() override {}
    void showPendingMeetingCompletionNotificationIfPossible() override {}
    MeetingNoticePanel* noticePanel() override { return this; }
    DesktopNotifier* desktopNotifier() override { return nullptr; }
    void setCountdownOverride(const std::optional<std::string>& text) override { countdown.push_back(text.value_or("<normal>")); }
    void updateMenuBarTitle() override {}
    LanternClockClipPlayer* lanternClockClipPlayer() override { return nullptr; }
    void playSystemSound(const std::string& name) override { sounds.push_back(name); }
    void showRecorderWarning(const std::string& message, const std::string&, double) override { warnings.push_back(message); }
    bool show(MeetingNotice notice) override
    {
        notices.push_back(std::move(notice));
        return true;
    }

    bool allowed = true;
    bool sealed = false;
    bool recording = false;
    AppConfig configuration;
    std::vector<UnifiedCalendarEvent> upcoming;
    std::set<std::string> hidden;
    CalendarContactsAuthorizationState contacts = CalendarContactsAuthorizationState::notDetermined;
    std::optional<std::pair<MeetingCandidate, Date>> activity;
    std::vector<std::string> starts;
    std::vector<double> suppressions;
    std::vector<MeetingNotice> notices;
    std::vector<std::string> countdown;
    std::vector<std::string> sounds;
    std::vector<std::string> warnings;
};

class CalendarNotificationServiceTest : public ::testing::Test {
protected:
    CalendarNotificationServiceTest()
    {
        auto resolver = std::make_shared<CalendarContactResolver>(
            std::make_shared<VCardContactStore>(std::vector{folders.contactsRoot()}), main);
        auto monitor = std::make_unique<CalendarMonitor>(
            std::make_shared<platform::CalendarFolders>(std::vector{folders.calendarsRoot()}), resolver, main,
            [this] { return std::chrono::time_point_cast<Date::duration>(clock.wallNow()); });
        service = std::make_unique<CalendarNotificationService>(app, std::move(monitor), clock, main);
    }

    void writeMeeting(const std::string& uid, long long startOffset) const
    {
        folders.writeEvent("work", uid,
                           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + testing::icalUTC(start) + "\r\nDTSTART:" +
                               testing::icalUTC(start + startOffset) + "\r\nDTEND:" + testing::icalUTC(start + startOffset + 600) +
                               "\r\nSUMMARY:" + uid + "\r\nURL:https://zoom.us/j/" + uid + "\r\nEND:VEVENT\r\n");
    }

    void advance(std::chrono::seconds seconds)
    {
        clock.advance(seconds);
        main.runUntilIdle();
    }

    static MeetingCandidate liveCandidate(bool audioInput)
    {
        std::set<MeetingCandidate::Evidence> evidence = {MeetingCandidate::Evidence::micActive};
        if (audioInput) {
            evidence.insert(MeetingCandidate::Evidence::audioInputProcess);
        }
        return MeetingCandidate("zoom", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt, evidence,
                                DetectionDate(std::chrono::seconds(start)), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt);
    }

    Date at(long long offset) const { return dateFromSecondsSince1970(static_cast<double>(start + offset)); }

    testing::CalendarFolderFixture folders;
    ManualExecutor main;
    ManualClock clock{ManualClock::WallTime(std::chrono::seconds(start))};
    StandInController app;
    std::unique_ptr<CalendarNotificationService> service;
};

TEST_F(CalendarNotificationServiceTest, OneUpcomingNoticePerCheckAndNoneAgainForTheSameOccurrence)
{
    app.configuration.scheduledMeetingNotificationLeadTime = ScheduledMeetingNotificationLeadTime::fiveMinutes;
    writeMeeting("first", 100);
    writeMeeting("second", 120);
    service->syncMonitor();
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_EQ(app.notices[0].title, "first");
    EXPECT_NE(app.notices[0].subtitle.find("starts in 2 min"), std::string::npos) << app.notices[0].subtitle;
    advance(60s);
    ASSERT_EQ(app.notices.size(), 2u) << "the second candidate on the next check";
    EXPECT_EQ(app.notices[1].title, "second");

    app.notices[1].onDismiss();
    ASSERT_EQ(app.suppressions.size(), 1u);
    EXPECT_EQ(app.suppressions[0], 660.0) << "silenced until the meeting ends";
    EXPECT_FALSE(service->isShowingNotification());
    advance(40s);
    ASSERT_EQ(app.notices.size(), 3u) << "the first meeting's starting-now notice";
    EXPECT_EQ(app.notices[2].title, "first");
    EXPECT_EQ(app.notices[2].subtitle, "Starting now");
    advance(30s);
    EXPECT_EQ(app.notices.size(), 3u) << "the dismissed meeting's starting-now notice was cancelled";
}

TEST_F(CalendarNotificationServiceTest, ShutdownMakesEarlierTimersAndHandlersHarmless)
{
    app.configuration.scheduledMeetingNotificationLeadTime = ScheduledMeetingNotificationLeadTime::oneMinute;
    writeMeeting("standup", 30);
    service->syncMonitor();
    ASSERT_EQ(app.notices.size(), 1u);
    const MeetingNotice upcoming = app.notices[0];
    service->shutdown();
    EXPECT_TRUE(service->isSettledForApplicationTermination());
    advance(120s);
    EXPECT_EQ(app.notices.size(), 1u) << "neither the starting-now timer nor the check ran";
    upcoming.onStartRecording();
    EXPECT_TRUE(app.starts.empty()) << "a button of an older epoch only closes the panel";

    service->syncMonitor();
    EXPECT_FALSE(service->isSettledForApplicationTermination());
}

TEST_F(CalendarNotificationServiceTest, AutomaticRecordingNeedsFreshLiveMediaAndTriesEachOccurrenceOnce)
{
    app.configuration.autoRecordMeetings = true;
    app.configuration.showScheduledMeetingNotifications = false;
    writeMeeting("earlier", -60);
    writeMeeting("later", -30);
    service->syncMonitor();
    const std::int64_t epoch = service->lifecycleEpoch();
    EXPECT_TRUE(app.notices.empty()) << "notifications are off";

    const struct {
        long long observedAgo;
        bool audioInput;
        bool starts;
    } cases[] = {{16, true, false}, {0, false, false}, {15, true, true}};
    for (const auto& testCase : cases) {
        app.activity.emplace(liveCandidate(testCase.audioInput), at(-testCase.observedAgo));
        EXPECT_EQ(service->evaluateAutoRecord(at(0), epoch), testCase.starts)
            << "observed " << testCase.observedAgo << " s ago, audio input " << testCase.audioInput;
    }
    ASSERT_EQ(app.starts.size(), 1u);
    EXPECT_EQ(app.starts[0], "earlier|" + std::to_string(start - 60)) << "the one that started first";
    EXPECT_TRUE(service->evaluateAutoRecord(at(0), epoch));
    EXPECT_FALSE(service->evaluateAutoRecord(at(0), epoch)) << "each occurrence is attempted once";
    EXPECT_EQ(app.starts.size(), 2u);
    EXPECT_FALSE(service->evaluateAutoRecord(at(0), epoch + 1)) << "another epoch";
}

TEST_F(CalendarNotificationServiceTest, ADictatedPhraseUnlocksTheCountdownWhichEndsInTheStartingNowNotice)
{
    writeMeeting("standup", 40);
    service->syncMonitor();
    service->checkLanternClockActivation("Blue kettles, hum below  the quiet \u201charbour\u201d!");
    EXPECT_TRUE(app.configuration.lanternClockUnlocked);
    EXPECT_EQ(app.sounds, (std::vector<std::string>{"Glass"}));
    EXPECT_EQ(app.warnings, (std::vector<std::string>{"Lantern Lit"}));
    ASSERT_NE(service->lanternClockCountdown(), nullptr);

    advance(5s);
    ASSERT_FALSE(app.countdown.empty()) << "35 seconds away: the countdown begins";
    EXPECT_EQ(app.countdown.front(), " standup 0:35");
    const std::size_t noticesBefore = app.notices.size();
    for (int second = 0; second < 35; ++second) {
        advance(1s);  // each tick arms the next one
    }
    EXPECT_EQ(app.countdown.back(), "<normal>");
    ASSERT_EQ(app.notices.size(), noticesBefore + 1);
    EXPECT_EQ(app.notices.back().subtitle, "Starting now");

    service->resetLanternClock();
    EXPECT_FALSE(app.configuration.lanternClockUnlocked);
    EXPECT_EQ(service->lanternClockCountdown(), nullptr);
    for (const char* text : {"blue kettles hum below the quiet\nharbour", "blue-kettles hum below quiet port"}) {
        service->checkLanternClockActivation(text);
        EXPECT_FALSE(app.configuration.lanternClockUnlocked) << text;
    }
    EXPECT_TRUE(LanternClockDetector::containsActivationPhrase("xblue kettles hum below quiet portx"));
    EXPECT_TRUE(LanternClockDetector::containsActivationPhrase("blue\tkettles hum below quiet harbor"));
    EXPECT_EQ(LanternClockCountdownController::countdownTitle("Fifteen chars!!", 13), " Fifteen chars!! 0:13");
    EXPECT_EQ(LanternClockCountdownController::countdownTitle("Sixteen chars!!!", 1), " Sixteen chars\u2026 0:01");
}

}  // namespace
}  // namespace tandrel
