// What a start decides before capture: the meeting mode, its engine and summary engine, the
// template by precedence, and the hand-over of what the user prepared for a scheduled meeting.
#include <gtest/gtest.h>

#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/LibraryRecords/CalendarContextSamples.hpp"

namespace tandrel::testing {
namespace {

MeetingMode standupMode(std::string templateID) {
    MeetingMode mode;
    mode.name = "Stand-up";
    mode.templateID = std::move(templateID);
    mode.titleKeywords = {"standup"};
    return mode;
}

class MeetingStartChoicesTests : public CoordinatorFixture {
protected:
    const CalendarOccurrenceKey occurrence_{"standup-1", dateFromSecondsSince1970(1'767'261'600)};
    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingStartChoicesTests, AScheduledStartTakesThePreparedNotesAndTheChosenTemplateOverTheMode) {
    environment_.settings.meetingModes = {standupMode("hiring")};
    environment_.settings.defaultMeetingTemplateID = "one-to-one";
    environment_.scheduledNotes = {{occurrence_.raw(), "Ask about the launch"}, {"other|1", "Keep these"}};
    environment_.scheduledTemplates = {{occurrence_.raw(), "stand-up"}, {"other|1", "hiring"}};

    ASSERT_TRUE(coordinator_->startMeetingRecording({"Daily Standup", MeetingInitialTitleSource::calendar}, occurrence_, false,
                                                    std::nullopt));
    const std::int64_t id = *coordinator_->meetingStartMeetingID();
    drain();

    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->manualNotes, "Ask about the launch");
    EXPECT_EQ(meeting->selectedTemplateID, "stand-up");
    EXPECT_EQ(meeting->selectedTemplateKind, MeetingTemplateKind::builtin);
    EXPECT_EQ(environment_.scheduledNotes, (std::map<std::string, std::string>{{"other|1", "Keep these"}}));
    EXPECT_EQ(environment_.scheduledTemplates, (std::map<std::string, std::string>{{"other|1", "hiring"}}));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].config.defaultMeetingTemplateID, "stand-up") << "the notes are written with the meeting's template";
    EXPECT_TRUE(coordinator_->isRecording());
}

TEST_F(MeetingStartChoicesTests, TheTemplateComesFromTheScheduledChoiceThenTheModeThenTheSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> scheduled;
        std::optional<std::string> modeTemplate;
        std::string settingsDefault;
        std::string expected;
    };
    for (const Case& c : {Case{"scheduled choice wins", "hiring", "stand-up", "one-to-one", "hiring"},
                          Case{"a removed scheduled template gives way to the mode", "gone", "stand-up", "one-to-one", "stand-up"},
                          Case{"a removed mode template gives way to the settings", std::nullopt, "gone", "one-to-one", "one-to-one"},
                          Case{"no mode: the settings", std::nullopt, std::nullopt, "hiring", "hiring"},
                          Case{"an unknown default is the automatic template", std::nullopt, std::nullopt, "gone", "auto"}}) {
        SCOPED_TRACE(c.name);
        environment_.settings.defaultMeetingTemplateID = c.settingsDefault;
        environment_.scheduledTemplates.clear();
        if (c.scheduled) environment_.scheduledTemplates[occurrence_.raw()] = *c.scheduled;
        const std::optional<MeetingMode> mode = c.modeTemplate ? std::optional(standupMode(*c.modeTemplate)) : std::nullopt;
        EXPECT_EQ(coordinator_->startTemplate(occurrence_, mode).id, c.expected);
    }
    environment_.scheduledTemplates = {{occurrence_.raw(), "hiring"}};
    EXPECT_EQ(coordinator_->startTemplate(std::nullopt, std::nullopt).id, "auto") << "a start without an occurrence reads no choice";
}

TEST_F(MeetingStartChoicesTests, EmptyPreparedNotesStayAndATemplatesFileThatCannotBeWrittenKeepsTheChoice) {
    environment_.scheduledNotes = {{occurrence_.raw(), ""}};
    environment_.scheduledTemplates = {{occurrence_.raw(), "hiring"}};
    environment_.templatesFileFails = true;

    ASSERT_TRUE(coordinator_->startMeetingRecording({"Sync", MeetingInitialTitleSource::calendar}, occurrence_, false, std::nullopt));
    const std::int64_t id = *coordinator_->meetingStartMeetingID();
    drain();
    EXPECT_TRUE(coordinator_->isRecording()) << "the start goes on";
    EXPECT_EQ(store_.meeting(id)->manualNotes, "");
    EXPECT_EQ(store_.meeting(id)->selectedTemplateID, "hiring");
    EXPECT_EQ(environment_.scheduledNotes.size(), 1u);
    EXPECT_EQ(environment_.scheduledTemplates.size(), 1u);
}

TEST_F(MeetingStartChoicesTests, PreparedNotesTheLibraryRefusesEndTheStartWithTheRowResolvedAndTheNotesKept) {
    environment_.scheduledNotes = {{occurrence_.raw(), "Agenda"}};
    environment_.refusedBoundaries = {DatabaseActionBoundary::libraryMutation};
    EXPECT_FALSE(coordinator_->startMeetingRecording({"Sync", MeetingInitialTitleSource::calendar}, occurrence_, false, std::nullopt));
    EXPECT_FALSE(coordinator_->isStartingMeetingRecording());
    EXPECT_FALSE(coordinator_->activeMeetingID());
    const auto meeting = store_.meetingByCalendarEventID(occurrence_.raw());
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::failed);
    EXPECT_EQ(environment_.scheduledNotes.size(), 1u) << "the notes stay prepared";
    EXPECT_TRUE(environment_.alerts.empty());
    EXPECT_TRUE(requests_.empty());
}

TEST_F(MeetingStartChoicesTests, TheOccurrencesCalendarContextIsStoredAndOneTheLibraryRefusesIsLeftOut) {
    MeetingCalendarContextSnapshot broken = fullCalendarContext();
    broken.calendar.colorHex = "not a colour";
    const CalendarOccurrenceKey other("retro-1", dateFromSecondsSince1970(1'767'265'200));
    environment_.calendarContexts = {{occurrence_.raw(), fullCalendarContext()}, {other.raw(), broken}};

    ASSERT_TRUE(coordinator_->startMeetingRecording({"Sync", MeetingInitialTitleSource::calendar}, occurrence_, false, std::nullopt));
    const std::int64_t first = *coordinator_->meetingStartMeetingID();
    drain();
    EXPECT_EQ(store_.meetingCalendarContext(first), fullCalendarContext());
    coordinator_->stopMeetingRecording("toggle");
    drain();

    ASSERT_TRUE(coordinator_->startMeetingRecording({"Retro", MeetingInitialTitleSource::calendar}, other, false, std::nullopt));
    const std::int64_t second = *coordinator_->meetingStartMeetingID();
    drain();
    EXPECT_TRUE(coordinator_->isRecording()) << "the meeting records without the context";
    EXPECT_FALSE(store_.meetingCalendarContext(second));
    EXPECT_EQ(store_.meeting(second)->calendarEventID, other.raw());
}

TEST_F(MeetingStartChoicesTests, AMatchedModeChoosesADownloadedEngineAndTheSummaryEngine) {
    const BackendOption settingsEngine = *environment_.backend;
    const BackendOption modeEngine = BackendOption::whisperFamily().back();
    MeetingMode mode = standupMode("auto");
    mode.transcriptionBackend = modeEngine.backend;
    mode.transcriptionModel = modeEngine.model;
    mode.summaryBackend = " ollama ";
    environment_.settings.meetingModes = {mode};
    const MeetingAutoStopSource detected{"zoom:123", "zoom:123", "zoom.us/j/123", "us.zoom.xos", true};

    struct Case {
        const char* name;
        std::vector<BackendOption> downloaded;
        BackendOption expected;
    };
    for (const Case& c : {Case{"the mode's engine is downloaded", {settingsEngine, modeEngine}, modeEngine},
                          Case{"the mode's engine is not downloaded", {settingsEngine}, settingsEngine}}) {
        SCOPED_TRACE(c.name);
        environment_.downloaded = c.downloaded;
        requests_.clear();
        ASSERT_TRUE(coordinator_->startMeetingRecording({"Team standup", MeetingInitialTitleSource::calendar}, std::nullopt, false,
                                                        std::nullopt, detected));
        drain();
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_[0].backend, c.expected);
        EXPECT_EQ(requests_[0].config.meetingSummaryBackend, "ollama");
        EXPECT_EQ(requests_[0].summaryBackendOverride, " ollama ");
        EXPECT_EQ(requests_[0].contextSource, detected);
        coordinator_->stopMeetingRecording("toggle");
        drain();
    }
}

TEST(MeetingStartContextScopeTests, TheScopeIsTheDetectedApplicationAndInABrowserOnlyTheMeetingsPage) {
    AppConfig config;
    config.contextEgressSensitiveAppBundleIDs = {"com.example.vault"};
    struct Case {
        const char* name;
        std::optional<MeetingAutoStopSource> source;
        std::optional<std::string> bundleID;
        std::optional<std::string> url;
    };
    for (const Case& c : {
             Case{"no source", std::nullopt, std::nullopt, std::nullopt},
             Case{"no application", MeetingAutoStopSource{"zoom:1", "zoom:1", std::nullopt, std::nullopt, false}, std::nullopt,
                  std::nullopt},
             Case{"blank application", MeetingAutoStopSource{"zoom:1", "zoom:1", std::nullopt, " \n", false}, std::nullopt,
                  std::nullopt},
             Case{"a meeting app", MeetingAutoStopSource{"zoom:1", "zoom:1", "zoom.us/j/1", " us.zoom.xos ", true}, "us.zoom.xos",
                  std::nullopt},
             Case{"a browser tab", MeetingAutoStopSource{"meet:abc", "meet:abc", "https://meet.google.com/abc-defg-hij", "com.google.Chrome",
                                                         true},
                  "com.google.Chrome", "meet.google.com/abc-defg-hij"},
         }) {
        SCOPED_TRACE(c.name);
        const auto scope = meetingStartContextScope(c.source, config);
        ASSERT_EQ(scope.has_value(), c.bundleID.has_value());
        if (scope) {
            EXPECT_EQ(scope->sourceBundleID, *c.bundleID);
            EXPECT_EQ(scope->normalizedMeetingURL, c.url);
            EXPECT_EQ(scope->configuredSensitiveBundleIDs, config.contextEgressSensitiveAppBundleIDs);
        }
    }
}

}  // namespace
}  // namespace tandrel::testing
