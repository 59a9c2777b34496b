#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "Concurrency/Clock.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"
#include "TandrelApp/LibraryViews/TemplateChoicesModel.hpp"

namespace tandrel {

// The texts of a scheduled meeting's preview at a moment, in the local time zone.
struct ScheduledMeetingPreviewTexts {
    bool inProgress = false;
    std::string statusTitle;
    std::string statusSubtitle;
    std::string timeRange;  // "Today, 14:30-15:15"

    static ScheduledMeetingPreviewTexts at(Date now, Date start, Date end);
};

// "Today", "Yesterday", else the day's weekday, month and day in the user's language.
std::string scheduledMeetingDayWord(Date day, Date now);

// The preview of the calendar meeting the state shows (AppState's scheduled-event preview): its
// status card, time, template and prepared note, and its actions. The texts follow the clock
// through refresh() (the view calls it every 15 seconds). Main thread only.
class ScheduledMeetingPreviewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY previewChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY previewChanged)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY previewChanged)
    Q_PROPERTY(QString timeRange READ timeRange NOTIFY previewChanged)
    Q_PROPERTY(bool hasJoinLink READ hasJoinLink NOTIFY previewChanged)
    Q_PROPERTY(QString templateName READ templateName NOTIFY templateChanged)
    Q_PROPERTY(QString templateIcon READ templateIcon NOTIFY templateChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QAbstractItemModel* templateChoices READ templateChoices CONSTANT)

public:
    ScheduledMeetingPreviewModel(AppState& state, DashboardActions& actions, Clock& clock, QObject* parent = nullptr);

    QString title() const;
    QString statusTitle() const { return QString::fromStdString(texts_.statusTitle); }
    QString statusSubtitle() const { return QString::fromStdString(texts_.statusSubtitle); }
    QString timeRange() const { return QString::fromStdString(texts_.timeRange); }
    // Only a link the desktop's opener may take (https) gets a Join button.
    bool hasJoinLink() const { return joinLink_.has_value(); }
    QString templateName() const;
    QString templateIcon() const;
    QString note() const;
    // "summary", "transcript" or "notes"; the preview of a new event starts on the summary.
    QString selectedTab() const { return selectedTab_; }
    // The template menu's choices for the occurrence.
    TemplateChoicesModel* templateChoices() { return &templateChoices_; }
    // The occurrence the preview stores its note and template under; empty without an event.
    std::string occurrence() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectTab(const QString& tab);
    Q_INVOKABLE void editNote(const QString& text);
    Q_INVOKABLE void chooseTemplate(const QString& id);
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void join();

Q_SIGNALS:
    void previewChanged();
    void templateChanged();
    void noteChanged();
    void selectedTabChanged();

private:
    std::optional<MeetingTemplatePickerOption> chosenTemplate() const;

    AppState& state_;
    DashboardActions& actions_;
    Clock& clock_;
    ScheduledMeetingPreviewTexts texts_;
    std::optional<std::string> joinLink_;
    QString selectedTab_ = QStringLiteral("summary");
    TemplateChoicesModel templateChoices_;
};

}  // namespace tandrel
