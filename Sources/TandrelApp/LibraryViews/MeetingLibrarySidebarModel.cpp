#include "TandrelApp/LibraryViews/MeetingLibrarySidebarModel.hpp"

#include <algorithm>
#include <set>

#include "TandrelApp/LibraryViews/MeetingLibraryPresentation.hpp"

namespace tandrel {

MeetingLibrarySidebarModel::MeetingLibrarySidebarModel(AppState& state, MeetingsViewLayoutState& layout,
                                                       MeetingLibraryActions& actions, DateClock now,
                                                       std::function<MeetingLibraryCalendar()> calendar, QObject* parent)
    : MeetingRowListModel(parent), state_(state), layout_(layout), actions_(actions), now_(std::move(now)),
      calendar_(std::move(calendar))
{
    for (const auto signal : {&AppState::meetingRowsChanged, &AppState::selectedMeetingIDChanged,
                              &AppState::meetingParticipantLabelsByIDChanged}) {
        connect(&state_, signal, this, &MeetingLibrarySidebarModel::refresh);
    }
    connect(&state_, &AppState::meetingsNavigationStateChanged, this, &MeetingLibrarySidebarModel::refresh);
    connect(&layout_, &MeetingsViewLayoutState::librarySortChanged, this, &MeetingLibrarySidebarModel::refresh);
    connect(&layout_, &MeetingsViewLayoutState::libraryFilterChanged, this, [this] {
        refresh();
        selectFirstVisibleMeetingIfNeeded();
    });
    refresh();
}

void MeetingLibrarySidebarModel::refresh()
{
    const MeetingLibraryCalendar calendar = calendar_();
    const Date now = now_();
    const MeetingLibraryPresentation presentation = MeetingLibraryPresentation::resolve(
        state_.meetingRows(), layout_.libraryFilter(), layout_.librarySort(), now, calendar);

    struct ListedMeeting {
        const MeetingRecord* meeting;
        QString sectionID;
        QString sectionTitle;
    };
    std::vector<ListedMeeting> listed;
    std::set<std::int64_t> dated;
    for (const MeetingLibrarySection& section : presentation.sections) {
        for (const MeetingRecord& meeting : section.meetings) {
            listed.push_back({&meeting, QString::fromStdString(section.id), QString::fromStdString(section.title)});
            dated.insert(meeting.id);
        }
    }
    for (const MeetingRecord& meeting : presentation.visibleMeetings) {
        if (!dated.contains(meeting.id)) {
            listed.push_back({&meeting, QStringLiteral("earlier"), QStringLiteral("Earlier")});
        }
    }

    const bool wasEmpty = isEmpty();
    visibleMeetingIDs_.clear();
    for (const ListedMeeting& entry : listed) {
        visibleMeetingIDs_.push_back(entry.meeting->id);
    }
    // Nothing selected: the first visible meeting looks selected, the state's selection stays empty.
    std::int64_t effectiveSelection = -1;
    bool hasEffectiveSelection = false;
    if (state_.selectedMeetingID()) {
        effectiveSelection = *state_.selectedMeetingID();
        hasEffectiveSelection = true;
    } else if (!visibleMeetingIDs_.empty()) {
        effectiveSelection = visibleMeetingIDs_.front();
        hasEffectiveSelection = true;
    }
    std::vector<MeetingListRow> next;
    next.reserve(listed.size());
    for (const ListedMeeting& entry : listed) {
        MeetingListRow row = MeetingListRow::make(*entry.meeting, state_, entry.sectionID, entry.sectionTitle, calendar);
        row.selected = hasEffectiveSelection && effectiveSelection == entry.meeting->id;
        row.canDelete = actions_.canDeleteMeeting(*entry.meeting);
        next.push_back(std::move(row));
    }
    replaceRows(std::move(next));
    if (wasEmpty != isEmpty()) {
        Q_EMIT isEmptyChanged();
    }
    const MeetingsNavigationState& navigation = state_.meetingsNavigationState();
    const MeetingRecord* open = navigation.kind() == MeetingsNavigationState::Kind::document && navigation.meetingID()
                                    ? meetingRow(*navigation.meetingID())
                                    : nullptr;
    if (const bool hides = open != nullptr && open->status == MeetingStatus::recording; hides != hidesSidebar_) {
        hidesSidebar_ = hides;
        Q_EMIT hidesSidebarChanged();
    }
    if (presentation.availableFilters != availableFilters_) {
        availableFilters_ = presentation.availableFilters;
        Q_EMIT availableFiltersChanged();
    }
}

QStringList MeetingLibrarySidebarModel::availableFilters() const
{
    QStringList raws;
    for (const MeetingBrowserFilter filter : availableFilters_) {
        raws.append(QString::fromUtf8(rawValue(filter).data()));
    }
    return raws;
}

QString MeetingLibrarySidebarModel::filterTitle(const QString& raw) const
{
    const auto filter = meetingBrowserFilterFromRawValue(raw.toStdString());
    return filter ? QString::fromUtf8(menuTitle(*filter).data()) : QString();
}

QString MeetingLibrarySidebarModel::sortTitle(const QString& raw) const
{
    const auto sort = meetingBrowserSortFromRawValue(raw.toStdString());
    return sort ? QString::fromUtf8(menuTitle(*sort).data()) : QString();
}

void MeetingLibrarySidebarModel::chooseFilter(const QString& raw)
{
    if (const auto filter = meetingBrowserFilterFromRawValue(raw.toStdString())) {
        layout_.setLibraryFilter(*filter);
    }
}

void MeetingLibrarySidebarModel::chooseSort(const QString& raw)
{
    if (const auto sort = meetingBrowserSortFromRawValue(raw.toStdString())) {
        layout_.setLibrarySort(*sort);
    }
}

void MeetingLibrarySidebarModel::appeared()
{
    refresh();
    const std::optional<std::int64_t> selected = state_.selectedMeetingID();
    const bool selectedVisible =
        selected && std::find(visibleMeetingIDs_.begin(), visibleMeetingIDs_.end(), *selected) != visibleMeetingIDs_.end();
    if (!selected || (!selectedVisible && meetingRow(*selected) == nullptr)) {
        selectFirstVisibleMeetingIfNeeded();
    } else if (!selectedVisible) {
        // The open meeting exists but the filter hides it: show everything, keep it open.
        layout_.setLibraryFilter(MeetingBrowserFilter::all);
    }
}

void MeetingLibrarySidebarModel::selectFirstVisibleMeetingIfNeeded()
{
    if (visibleMeetingIDs_.empty()) {
        return;  // the selection stays on the hidden meeting
    }
    const std::int64_t target = state_.selectedMeetingID().value_or(visibleMeetingIDs_.front());
    if (std::find(visibleMeetingIDs_.begin(), visibleMeetingIDs_.end(), target) != visibleMeetingIDs_.end()) {
        return;
    }
    actions_.showMeetingDocument(visibleMeetingIDs_.front());
}

const MeetingRecord* MeetingLibrarySidebarModel::meetingRow(std::int64_t id) const
{
    const auto& meetings = state_.meetingRows();
    const auto found = std::find_if(meetings.begin(), meetings.end(), [id](const MeetingRecord& meeting) { return meeting.id == id; });
    return found == meetings.end() ? nullptr : &*found;
}

}  // namespace tandrel
