#include "TandrelApp/LibraryViews/DashboardRailModel.hpp"

#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

namespace tandrel {

std::vector<DashboardRailButton> dashboardRailButtons(const DashboardRailInputs& in)
{
    using Kind = MeetingsNavigationState::Kind;
    const bool recordingSelected = in.selectedMeetingStatus && *in.selectedMeetingStatus == MeetingStatus::recording;
    const bool onMeetings = in.selectedTab == DashboardTab::meetings;
    std::vector<DashboardRailButton> buttons;
    if (in.isMeetingRecording || recordingSelected) {
        buttons.push_back({"record.circle.fill", "Open active recording", "dashboard.activeRecordingButton", false, true,
                           !in.searching && in.navigation == Kind::document && recordingSelected});
    }
    buttons.push_back({"calendar", "Home", "dashboard.homeButton", false, false,
                       !in.searching && onMeetings && in.navigation == Kind::browser});
    buttons.push_back({"character.bubble", "Meetings", "dashboard.meetingsButton", false, false,
                       !in.searching && onMeetings &&
                           (in.navigation == Kind::library || (in.navigation == Kind::document && !recordingSelected))});
    buttons.push_back({"person.crop.circle", "People", "dashboard.speakersButton", false, false,
                       !in.searching && onMeetings && in.navigation == Kind::people});
    buttons.push_back({"magnifyingglass", "Search", "dashboard.searchButton", false, false, onMeetings && in.searching});
    buttons.push_back({"square.and.arrow.up", "Import", "dashboard.importButton", true, false,
                       in.selectedTab == DashboardTab::importAudio});
    buttons.push_back({"text.page", "Templates", "dashboard.templatesButton", true, false,
                       in.selectedTab == DashboardTab::templates});
    buttons.push_back({"gearshape.fill", "Settings", "dashboard.settingsButton", true, false, false});
    return buttons;
}

DashboardRailModel::DashboardRailModel(AppState& state, const DashboardShellModel& shell, QObject* parent)
    : QAbstractListModel(parent), state_(state), shell_(shell)
{
    for (const auto signal : {&AppState::isMeetingRecordingChanged, &AppState::selectedMeetingIDChanged,
                              &AppState::selectedMeetingRecordChanged, &AppState::meetingRowsChanged,
                              &AppState::searchQueryChanged, &AppState::meetingsNavigationStateChanged,
                              &AppState::selectedTabChanged}) {
        connect(&state_, signal, this, &DashboardRailModel::refresh);
    }
    connect(&shell_, &DashboardShellModel::isSearchFieldPresentedChanged, this, &DashboardRailModel::refresh);
    refresh();
}

int DashboardRailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DashboardRailModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DashboardRailButton& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case symbolRole: return QString::fromUtf8(row.symbol.data(), static_cast<qsizetype>(row.symbol.size()));
        case glyphRole: return symbolGlyph(row.symbol);
        case Qt::DisplayRole:
        case helpRole: return QString::fromUtf8(row.help.data(), static_cast<qsizetype>(row.help.size()));
        case identifierRole: return QString::fromUtf8(row.identifier.data(), static_cast<qsizetype>(row.identifier.size()));
        case bottomGroupRole: return row.bottomGroup;
        case pulsingRole: return row.pulsing;
        case highlightedRole: return row.highlighted;
        case groupPositionRole: return groupPlace(static_cast<std::size_t>(index.row())).first;
        case groupSizeRole: return groupPlace(static_cast<std::size_t>(index.row())).second;
        default: return {};
    }
}

QHash<int, QByteArray> DashboardRailModel::roleNames() const
{
    return {{symbolRole, "symbol"},       {glyphRole, "glyph"},         {helpRole, "help"},
            {identifierRole, "identifier"}, {bottomGroupRole, "bottomGroup"}, {pulsingRole, "pulsing"},
            {highlightedRole, "highlighted"}, {groupPositionRole, "groupPosition"}, {groupSizeRole, "groupSize"}};
}

std::pair<int, int> DashboardRailModel::groupPlace(std::size_t row) const
{
    int position = 0;
    int size = 0;
    for (std::size_t other = 0; other < rows_.size(); ++other) {
        if (rows_[other].bottomGroup == rows_[row].bottomGroup) {
            position += other < row ? 1 : 0;
            ++size;
        }
    }
    return {position, size};
}

void DashboardRailModel::refresh()
{
    DashboardRailInputs inputs;
    inputs.searching = shell_.isSearchFieldPresented() || !state_.searchQuery().empty();
    inputs.selectedTab = state_.selectedTab();
    inputs.navigation = state_.meetingsNavigationState().kind();
    if (const std::optional<MeetingRecord> selected = state_.selectedMeeting()) {
        inputs.selectedMeetingStatus = selected->status;
    }
    inputs.isMeetingRecording = state_.isMeetingRecording();
    std::vector<DashboardRailButton> next = dashboardRailButtons(inputs);

    // Only the leading active-recording row comes and goes; every other row stays in place.
    const bool hadRecording = !rows_.empty() && rows_.front().pulsing;
    const bool hasRecording = !next.empty() && next.front().pulsing;
    bool placesMoved = false;
    if (hadRecording && !hasRecording) {
        beginRemoveRows(QModelIndex(), 0, 0);
        rows_.erase(rows_.begin());
        endRemoveRows();
        placesMoved = true;
    } else if (!hadRecording && hasRecording && !rows_.empty()) {
        beginInsertRows(QModelIndex(), 0, 0);
        rows_.insert(rows_.begin(), next.front());
        endInsertRows();
        placesMoved = true;
    }
    if (rows_.empty()) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(next.size()) - 1);
        rows_ = std::move(next);
        endInsertRows();
        return;
    }
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (!(rows_[row] == next[row])) {
            rows_[row] = next[row];
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed, {highlightedRole});
        }
    }
    if (placesMoved) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {groupPositionRole, groupSizeRole});
    }
}

}  // namespace tandrel
