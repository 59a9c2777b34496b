#include "TandrelApp/LibraryViews/ScheduledMeetingPreviewModel.hpp"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

namespace tandrel {

namespace {

QDateTime localPreviewTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(date) * 1000.0));
}

// 24-hour, two-digit hours and minutes, whatever the user's locale prefers.
std::string previewClockTime(Date date) { return localPreviewTime(date).toString(QStringLiteral("HH:mm")).toStdString(); }

std::string previewStartPhrase(Date now, Date start)
{
    const QDate today = localPreviewTime(now).date();
    const QDate day = localPreviewTime(start).date();
    if (day == today) {
        return "at " + previewClockTime(start);
    }
    if (day == today.addDays(1)) {
        return "tomorrow at " + previewClockTime(start);
    }
    return "on " + QLocale().dayName(day.dayOfWeek(), QLocale::LongFormat).toStdString() + " at " + previewClockTime(start);
}

}  // namespace

std::string scheduledMeetingDayWord(Date day, Date now)
{
    const QDate date = localPreviewTime(day).date();
    const QDate today = localPreviewTime(now).date();
    if (date == today) {
        return "Today";
    }
    if (date == today.addDays(-1)) {
        return "Yesterday";
    }
    return QLocale().toString(date, QStringLiteral("dddd, MMMM d")).toStdString();
}

ScheduledMeetingPreviewTexts ScheduledMeetingPreviewTexts::at(Date now, Date start, Date end)
{
    ScheduledMeetingPreviewTexts texts;
    texts.inProgress = start <= now && now < end;
    texts.statusTitle = texts.inProgress ? "Meeting in progress" : "Meeting starting soon";
    texts.statusSubtitle =
        texts.inProgress ? "The meeting is happening now. Start recording to capture it, or use notes to follow along."
                         : "The meeting is starting " + previewStartPhrase(now, start) +
                               ". Velloro will notify you to start recording. You can use notes to prepare in the "
                               "meantime or start recording now.";
    texts.timeRange = scheduledMeetingDayWord(start, now) + ", " + previewClockTime(start) + "-" + previewClockTime(end);
    return texts;
}

ScheduledMeetingPreviewModel::ScheduledMeetingPreviewModel(AppState& state, DashboardActions& actions, Clock& clock,
                                                           QObject* parent)
    : QObject(parent), state_(state), actions_(actions), clock_(clock),
      templateChoices_(state, actions, [this] { return occurrence(); })
{
    templateChoices_.setParent(this);  // so that QML never takes it for its own
    connect(&state_, &AppState::scheduledEventPreviewChanged, this, [this] {
        selectedTab_ = QStringLiteral("summary");
        Q_EMIT selectedTabChanged();
        refresh();
        Q_EMIT templateChanged();
        Q_EMIT noteChanged();
    });
    connect(&state_, &AppState::scheduledMeetingTemplatesChanged, this, &ScheduledMeetingPreviewModel::templateChanged);
    connect(&state_, &AppState::configChanged, this, &ScheduledMeetingPreviewModel::templateChanged);
    connect(&state_, &AppState::scheduledMeetingNotesChanged, this, &ScheduledMeetingPreviewModel::noteChanged);
    refresh();
}

std::string ScheduledMeetingPreviewModel::occurrence() const
{
    const std::optional<UnifiedCalendarEvent>& event = state_.scheduledEventPreview();
    return event ? CalendarOccurrenceKey(event->providerEventID, event->startDate).raw() : std::string();
}

QString ScheduledMeetingPreviewModel::title() const
{
    const std::optional<UnifiedCalendarEvent>& event = state_.scheduledEventPreview();
    return event ? QString::fromStdString(event->title) : QString();
}

void ScheduledMeetingPreviewModel::refresh()
{
    const std::optional<UnifiedCalendarEvent>& event = state_.scheduledEventPreview();
    if (event) {
        const Date now = std::chrono::time_point_cast<Date::duration>(clock_.wallNow());
        texts_ = ScheduledMeetingPreviewTexts::at(now, event->startDate, event->endDate);
        joinLink_ = event->meetingURL ? actions_.openableJoinLink(*event->meetingURL) : std::nullopt;
    } else {
        texts_ = {};
        joinLink_.reset();
    }
    Q_EMIT previewChanged();
}

std::optional<MeetingTemplatePickerOption> ScheduledMeetingPreviewModel::chosenTemplate() const
{
    const auto& templates = state_.scheduledMeetingTemplates();
    const auto chosen = templates.find(occurrence());
    if (chosen == templates.end()) {
        return std::nullopt;
    }
    // A template deleted since shows as the automatic choice.
    for (MeetingTemplatePickerOption& option : actions_.templatePickerOptions()) {
        if (option.id == chosen->second) {
            return std::move(option);
        }
    }
    return std::nullopt;
}

QString ScheduledMeetingPreviewModel::templateName() const
{
    const auto chosen = chosenTemplate();
    return chosen ? QString::fromStdString(chosen->name) : QStringLiteral("Automatic (mode/default)");
}

QString ScheduledMeetingPreviewModel::templateIcon() const
{
    const auto chosen = chosenTemplate();
    return symbolGlyph(chosen ? chosen->icon : "arrow.triangle.branch");
}

QString ScheduledMeetingPreviewModel::note() const
{
    const auto& notes = state_.scheduledMeetingNotes();
    const auto found = notes.find(occurrence());
    return found == notes.end() ? QString() : QString::fromStdString(found->second);
}

void ScheduledMeetingPreviewModel::selectTab(const QString& tab)
{
    if ((tab == QLatin1String("summary") || tab == QLatin1String("transcript") || tab == QLatin1String("notes")) &&
        tab != selectedTab_) {
        selectedTab_ = tab;
        Q_EMIT selectedTabChanged();
    }
}

void ScheduledMeetingPreviewModel::editNote(const QString& text)
{
    if (state_.scheduledEventPreview()) {
        actions_.setScheduledMeetingNote(text.toStdString(), occurrence());
    }
}

void ScheduledMeetingPreviewModel::chooseTemplate(const QString& id)
{
    if (state_.scheduledEventPreview()) {
        actions_.setScheduledMeetingTemplate(id.toStdString(), occurrence());
    }
}

void ScheduledMeetingPreviewModel::startRecording()
{
    if (const std::optional<UnifiedCalendarEvent>& event = state_.scheduledEventPreview()) {
        actions_.startScheduledMeetingRecording(*event);
    }
}

void ScheduledMeetingPreviewModel::join()
{
    if (joinLink_) {
        actions_.openJoinLink(*joinLink_);
    }
}

}  // namespace tandrel
