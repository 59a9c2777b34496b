#include "TandrelApp/ComingUp/ComingUpCardModel.hpp"

#include <QDateTime>
#include <QLocale>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/MeetingDetection/MeetingPlatform.hpp"

namespace tandrel {

namespace {

QDateTime localDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(date) * 1000));
}

const char* accentName(ComingUpCard::Accent accent)
{
    switch (accent) {
    case ComingUpCard::Accent::recording:
        return "recording";
    case ComingUpCard::Accent::today:
        return "today";
    case ComingUpCard::Accent::other:
        return "other";
    }
    return "other";
}

}  // namespace

ComingUpCardModel::ComingUpCardModel(QObject* parent) : QObject(parent) {}

ComingUpCardModel::~ComingUpCardModel()
{
    if (tick_) {
        clock_->cancelTimer(*tick_);
    }
}

void ComingUpCardModel::follow(const AppState& state, std::optional<Date> referenceDate, Clock& clock, Executor& main)
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    mainThread_.bindTo(main);
    weakFactory_.bindTo(main);
    const auto reload = [this, &state] { setEvents(state.upcomingCalendarEvents(), state.hiddenCalendarEventIDs()); };
    connect(&state, &AppState::upcomingCalendarEventsChanged, this, reload);
    connect(&state, &AppState::hiddenCalendarEventIDsChanged, this, reload);
    reload();
    if (referenceDate) {
        setNow(*referenceDate);
        return;
    }
    clock_ = &clock;
    main_ = &main;
    setNow(std::chrono::time_point_cast<Date::duration>(clock.wallNow()));
    scheduleTick();
}

void ComingUpCardModel::scheduleTick()
{
    const WeakPtr<ComingUpCardModel> weak = weakFactory_.weakPtr();
    Executor& main = *main_;
    tick_ = clock_->scheduleAfter(timelinePeriod, [weak, &main] {
        main.post([weak] {
            if (ComingUpCardModel* const self = weak.get()) {
                ComingUpCardModel& card = *self;
                card.tick_.reset();
                card.setNow(std::chrono::time_point_cast<Date::duration>(card.clock_->wallNow()));
                card.scheduleTick();
            }
        });
    });
}

void ComingUpCardModel::setEvents(const std::vector<UnifiedCalendarEvent>& events, const std::set<std::string>& hiddenEventIDs)
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    const std::size_t oldCount = pages_.size();
    pages_ = ComingUpCard::pages(ComingUpCard::visibleEvents(events, hiddenEventIDs));
    if (pages_.size() != oldCount) {
        paging_.pageCountChanged(pages_.size());
    }
    recompute();
}

void ComingUpCardModel::setNow(Date now)
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    now_ = now;
    recompute();
}

void ComingUpCardModel::recompute()
{
    rows_ = ComingUpCard::currentRows(ComingUpCard::currentGroups(pages_, paging_.pageIndex()));
    Q_EMIT changed();
}

QVariantMap ComingUpCardModel::dayBadge(Date day) const
{
    const QDateTime local = localDateTime(day);
    const QLocale locale;
    return {{"day", local.toString(QStringLiteral("d"))},
            {"month", locale.toString(local, QStringLiteral("MMM"))},
            {"weekday", locale.toString(local, QStringLiteral("ddd"))},
            {"isToday", ComingUpCard::isSameDay(day, now_)}};
}

QVariantList ComingUpCardModel::rows() const
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    QVariantList list;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ComingUpCard::Row& row = rows_[i];
        QVariantMap map = row.showsBadge ? dayBadge(row.date) : QVariantMap{};
        map["showsBadge"] = row.showsBadge;
        map["title"] = QString::fromStdString(row.event.title);
        map["timeRange"] = QString::fromStdString(ComingUpCard::timeRange(row.event));
        map["hasMeetingLink"] = row.event.meetingURL.has_value();
        map["tooltip"] = QStringLiteral("Open ") + QString::fromStdString(row.event.title);
        // A recognised platform's symbol at 16 points, else the generic video symbol at 10.
        map["sourceIcon"] = QStringLiteral("camera-video");
        map["sourceIconSize"] = 10;
        map["sourceName"] = QString();
        if (row.event.meetingURL) {
            if (const std::optional<MeetingPlatform> platform = detectMeetingPlatform(*row.event.meetingURL)) {
                const std::string_view icon = fallbackIconName(*platform);
                const std::string_view name = displayName(*platform);
                map["sourceIcon"] = QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size()));
                map["sourceIconSize"] = 16;
                map["sourceName"] = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            }
        }
        map["location"] = QString::fromStdString(ComingUpCard::location(row.event).value_or(""));
        map["participants"] = QString::fromStdString(ComingUpCard::participantSummary(row.event).value_or(""));
        map["isLive"] = ComingUpCard::isLive(row.event, now_);
        map["accent"] = QString::fromLatin1(accentName(ComingUpCard::accent(row.event, now_)));
        // After the line: a divider when the next line starts a new day, a gap within a day.
        map["after"] = i + 1 == rows_.size() ? QStringLiteral("none")
                       : rows_[i + 1].showsBadge ? QStringLiteral("divider")
                                                 : QStringLiteral("gap");
        list.append(map);
    }
    return list;
}

QVariantList ComingUpCardModel::emptyDays() const
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!rows_.empty()) {
        return {};
    }
    const Date today = ComingUpCard::startOfDay(now_);
    const QDateTime tomorrowLocal = localDateTime(today).addDays(1);
    const Date tomorrow = dateFromSecondsSince1970(static_cast<double>(tomorrowLocal.toMSecsSinceEpoch()) / 1000);
    QVariantList days;
    for (const Date day : {today, tomorrow}) {
        QVariantMap badge = dayBadge(day);
        badge["text"] = QStringLiteral("There is no upcoming events");
        days.append(badge);
    }
    return days;
}

void ComingUpCardModel::today()
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    paging_.today();
    recompute();
}

void ComingUpCardModel::previous()
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    paging_.previous();
    recompute();
}

void ComingUpCardModel::next()
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    paging_.next(pages_.size());
    recompute();
}

void ComingUpCardModel::open(int row)
{
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && onOpen_) {
        onOpen_(rows_[static_cast<std::size_t>(row)].event);
    }
}

}  // namespace tandrel
