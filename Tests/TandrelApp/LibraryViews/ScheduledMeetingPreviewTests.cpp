// The preview of a scheduled calendar meeting without a display: its texts at given moments and
// what it stores for the occurrence.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <ctime>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "DashboardTestSupport.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelApp/LibraryViews/ScheduledMeetingPreviewModel.hpp"

namespace tandrel {
namespace {

// A local time of a fixed day, so that day words do not depend on the machine's zone.
Date localTime(int dayOffset, int hour, int minute)
{
    std::tm local{};
    local.tm_year = 127;  // 2027
    local.tm_mon = 2;
    local.tm_mday = 10 + dayOffset;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return dateFromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

TEST(ScheduledMeetingPreview, TextsFollowTheClock)
{
    const Date start = localTime(0, 14, 30);
    const Date end = localTime(0, 15, 15);
    const auto before = ScheduledMeetingPreviewTexts::at(localTime(0, 9, 0), start, end);
    EXPECT_FALSE(before.inProgress);
    EXPECT_EQ(before.statusTitle, "Meeting starting soon");
    EXPECT_EQ(before.statusSubtitle, "The meeting is starting at 14:30. Velloro will notify you to start recording. You "
                                     "can use notes to prepare in the meantime or start recording now.");
    EXPECT_EQ(before.timeRange, "Today, 14:30-15:15");
    EXPECT_TRUE(ScheduledMeetingPreviewTexts::at(start, start, end).inProgress) << "at the start time exactly";
    EXPECT_EQ(ScheduledMeetingPreviewTexts::at(start, start, end).statusTitle, "Meeting in progress");
    EXPECT_FALSE(ScheduledMeetingPreviewTexts::at(end, start, end).inProgress) << "at the end time exactly";

    const auto tomorrow = ScheduledMeetingPreviewTexts::at(localTime(-1, 20, 0), localTime(0, 9, 5), localTime(0, 10, 0));
    EXPECT_NE(tomorrow.statusSubtitle.find("starting tomorrow at 09:05."), std::string::npos) << tomorrow.statusSubtitle;
    const auto later = ScheduledMeetingPreviewTexts::at(localTime(-10, 8, 0), localTime(0, 21, 40), localTime(0, 22, 0));
    EXPECT_NE(later.statusSubtitle.find("starting on "), std::string::npos);
    EXPECT_NE(later.statusSubtitle.find(" at 21:40."), std::string::npos) << "24-hour, no date: " << later.statusSubtitle;
    EXPECT_EQ(scheduledMeetingDayWord(localTime(-1, 12, 0), localTime(0, 12, 0)), "Yesterday");
}

TEST(ScheduledMeetingPreview, StoresTheNoteAndTemplateOfTheOccurrenceAndJoinsOnlyHttpsLinks)
{
    ManualExecutor main;
    ManualClock clock;
    AppState state(main);
    testing::RecordedDashboardActions actions(state);
    actions.templateOptions = {{"standup", "Standup", "person.2.fill"}};
    ScheduledMeetingPreviewModel preview(state, actions, clock);

    UnifiedCalendarEvent event;
    event.providerEventID = "event-1";
    event.title = "Planning";
    event.startDate = localTime(0, 14, 30);
    event.endDate = localTime(0, 15, 0);
    event.meetingURL = "https://meet.example.com/abc";
    state.setScheduledEventPreview(event);
    const std::string key = CalendarOccurrenceKey(event.providerEventID, event.startDate).raw();
    EXPECT_EQ(preview.occurrence(), key);
    EXPECT_EQ(preview.title(), QStringLiteral("Planning"));
    EXPECT_TRUE(preview.hasJoinLink());
    EXPECT_EQ(preview.templateName(), QStringLiteral("Automatic (mode/default)"));

    preview.editNote(QStringLiteral("Ask about the budget"));
    preview.chooseTemplate(QStringLiteral("standup"));
    preview.join();
    preview.startRecording();
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"note:" + key + ":Ask about the budget", "template:" + key + ":standup",
                                                       "join:https://meet.example.com/abc", "record:Planning"}));
    state.setScheduledMeetingTemplates({{key, "standup"}});
    EXPECT_EQ(preview.templateName(), QStringLiteral("Standup"));
    state.setScheduledMeetingTemplates({{key, "deleted-template"}});
    EXPECT_EQ(preview.templateName(), QStringLiteral("Automatic (mode/default)")) << "a template deleted since";

    event.meetingURL = "file:///home/ana/run.desktop";
    state.setScheduledEventPreview(event);
    EXPECT_FALSE(preview.hasJoinLink()) << "a file: link gets no Join button";
    actions.calls.clear();
    preview.join();
    EXPECT_TRUE(actions.calls.empty());
}

TEST(ScheduledMeetingPreview, TheTemplateMenuMarksTheOccurrencesChoiceAndStoresANewOne)
{
    ManualExecutor main;
    ManualClock clock;
    AppState state(main);
    testing::RecordedDashboardActions actions(state);
    actions.templateOptions = {{"standup", "Standup", "person.2.fill"}, {"one-on-one", "1:1", "person.fill"}};
    ScheduledMeetingPreviewModel preview(state, actions, clock);
    TemplateChoicesModel& choices = *preview.templateChoices();
    QAbstractItemModelTester tester(&choices, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto chosenRows = [&] {
        std::vector<int> rows;
        for (int row = 0; row < choices.rowCount(); ++row) {
            if (choices.data(choices.index(row), TemplateChoicesModel::chosenRole).toBool()) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    ASSERT_EQ(choices.rowCount(), 3);
    EXPECT_EQ(choices.data(choices.index(0), TemplateChoicesModel::nameRole), QStringLiteral("Automatic (mode/default)"));
    EXPECT_EQ(choices.data(choices.index(2), TemplateChoicesModel::identifierRole),
              QStringLiteral("scheduledPreview.template.one-on-one"));
    EXPECT_EQ(chosenRows(), std::vector<int>{0});
    choices.choose(1);
    EXPECT_TRUE(actions.calls.empty()) << "without an event there is no occurrence to store it for";

    UnifiedCalendarEvent event;
    event.providerEventID = "event-2";
    event.title = "Weekly";
    event.startDate = localTime(0, 10, 0);
    event.endDate = localTime(0, 10, 30);
    state.setScheduledEventPreview(event);
    const std::string key = preview.occurrence();
    choices.choose(2);
    choices.choose(0);
    choices.choose(3);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"template:" + key + ":one-on-one",
                                                       "template:" + key + ":" +
                                                           ScheduledMeetingFiles::automaticTemplateChoiceID}));
    state.setScheduledMeetingTemplates({{key, "one-on-one"}});
    EXPECT_EQ(chosenRows(), std::vector<int>{2});
    state.setScheduledMeetingTemplates({{"another-occurrence", "standup"}});
    EXPECT_EQ(chosenRows(), std::vector<int>{0}) << "another occurrence's choice is not this one's";

    int removed = 0;
    QObject::connect(&choices, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        removed += last - first + 1;
    });
    actions.templateOptions.erase(actions.templateOptions.begin());
    choices.refresh();
    EXPECT_EQ(removed, 1) << "only the template that went is removed";
    EXPECT_EQ(choices.rowCount(), 2);
}

}  // namespace
}  // namespace tandrel
