#include "TandrelApp/LibraryViews/MeetingLibrarySidebarModel.hpp"

#include <algorithm>
#include <set>

#include "TandrelApp/LibraryViews/MeetingLibraryPresentation.hpp"

namespace tandrel {

namespace {

bool sidebarPathIsBlank(const std::optional<std::string>& path)
{
    return !path || path->find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// The recording mark: the meeting records now, or a saved recording path is set.
bool sidebarRowShowsRecording(const MeetingRecord& meeting)
{
    return meeting.status == MeetingStatus::recording || !sidebarPathIsBlank(meeting.savedRecordingPath);
}

}  // namespace

MeetingLibrarySidebarModel::MeetingLibrarySidebarModel(AppState& state, MeetingsViewLayoutState& layout,
                                                       MeetingLibraryActions& actions, DateClock now,
                                                       std::function<MeetingLibraryCalendar()> calendar, QObject* parent)
    : RangedRowListModel(parent), state_(state), layout_(layout), actions_(actions), now_(std::move(now)),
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
    std::vector<MeetingLibrarySidebarRow> next;
    next.reserve(listed.size());
    for (const ListedMeeting& entry : listed) {
        const MeetingRecord& meeting = *entry.meeting;
        const auto labels = state_.meetingParticipantLabelsByID().find(meeting.id);
        MeetingLibrarySidebarRow row;
        row.meetingID = meeting.id;
        row.title = QString::fromStdString(meeting.title);
        row.sectionID = entry.sectionID;
        row.sectionTitle = entry.sectionTitle;
        row.meta = MeetingCellMetaRow::make(
            {meeting.startTime, meeting.durationSeconds, meeting.selectedTemplateName,
             labels == state_.meetingParticipantLabelsByID().end() ? 0 : labels->second.size(),
             sidebarRowShowsRecording(meeting), std::nullopt},
            calendar);
        row.selected = hasEffectiveSelection && effectiveSelection == meeting.id;
        row.canDelete = actions_.canDeleteMeeting(meeting);
        row.savedRecordingPath = meeting.savedRecordingPath;
        row.folderID = meeting.folderID;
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

QVariant MeetingLibrarySidebarModel::data(const QModelIndex& index, int role) const
{
    const MeetingLibrarySidebarRow* row = rowAt(index);
    if (row == nullptr) {
        return {};
    }
    const auto optionalText = [](const std::optional<std::string>& text) {
        return text ? QString::fromStdString(*text) : QString();
    };
    switch (role) {
        case meetingIDRole: return QVariant::fromValue<qint64>(row->meetingID);
        case Qt::DisplayRole:
        case titleRole: return row->title;
        case sectionIDRole: return row->sectionID;
        case sectionTitleRole: return row->sectionTitle;
        case timeLabelRole: return optionalText(row->meta.timeLabel);
        case durationLabelRole: return QString::fromStdString(row->meta.durationLabel);
        case typeLabelRole: return optionalText(row->meta.typeLabel);
        case participantCountRole: return row->meta.participantCount;
        case showsRecordingRole: return row->meta.showsRecording;
        case metaSpokenRole: return QString::fromStdString(row->meta.spokenText());
        case selectedRole: return row->selected;
        case canDeleteRole: return row->canDelete;
        case hasRecordingFileRole: return row->savedRecordingPath.has_value();
        case folderIDRole: return row->folderID ? QVariant::fromValue<qint64>(*row->folderID) : QVariant::fromValue<qint64>(-1);
        default: return {};
    }
}

QHash<int, QByteArray> MeetingLibrarySidebarModel::roleNames() const
{
    return {{meetingIDRole, "meetingID"},
            {titleRole, "title"},
            {sectionIDRole, "sectionID"},
            {sectionTitleRole, "sectionTitle"},
            {timeLabelRole, "timeLabel"},
            {durationLabelRole, "durationLabel"},
            {typeLabelRole, "typeLabel"},
            {participantCountRole, "participantCount"},
            {showsRecordingRole, "showsRecording"},
            {metaSpokenRole, "metaSpoken"},
            {selectedRole, "selected"},
            {canDeleteRole, "canDelete"},
            {hasRecordingFileRole, "hasRecordingFile"},
            {folderIDRole, "folderID"}};
}

QString MeetingLibrarySidebarModel::sectionTitle(const QString& sectionID) const
{
    const auto found = std::find_if(rows().begin(), rows().end(),
                                    [&](const MeetingLibrarySidebarRow& row) { return row.sectionID == sectionID; });
    return found == rows().end() ? QString() : found->sectionTitle;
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

void MeetingLibrarySidebarModel::open(qint64 meetingID) { actions_.showMeetingDocument(meetingID); }

void MeetingLibrarySidebarModel::moveToFolder(qint64 meetingID, qint64 folderID)
{
    actions_.moveMeeting(meetingID, folderID < 0 ? std::nullopt : std::optional<std::int64_t>(folderID));
}

void MeetingLibrarySidebarModel::createFolderAndMove(qint64 meetingID, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) {
        actions_.createFolderAndMoveMeeting(trimmed.toStdString(), meetingID);
    }
}

QString MeetingLibrarySidebarModel::deleteConfirmationTitle(qint64 meetingID) const
{
    const MeetingRecord* meeting = meetingRow(meetingID);
    return QStringLiteral("Delete \u201C") + (meeting ? QString::fromStdString(meeting->title) : QString()) +
           QStringLiteral("\u201D?");
}

void MeetingLibrarySidebarModel::deleteMeeting(qint64 meetingID)
{
    const MeetingRecord* meeting = meetingRow(meetingID);
    if (meeting != nullptr && actions_.canDeleteMeeting(*meeting)) {
        actions_.deleteMeeting(meetingID);
    }
}

void MeetingLibrarySidebarModel::revealRecording(qint64 meetingID)
{
    const MeetingRecord* meeting = meetingRow(meetingID);
    if (meeting != nullptr && meeting->savedRecordingPath) {
        actions_.revealRecording(*meeting->savedRecordingPath);
    }
}

}  // namespace tandrel
