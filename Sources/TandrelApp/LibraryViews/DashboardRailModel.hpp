#pragma once

#include <QAbstractListModel>

#include <optional>
#include <string_view>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardShellModel.hpp"

namespace tandrel {

// What the rail's buttons follow.
struct DashboardRailInputs {
    bool searching = false;  // the search field shows or a query is set
    DashboardTab selectedTab = DashboardTab::meetings;
    MeetingsNavigationState::Kind navigation = MeetingsNavigationState::Kind::browser;
    std::optional<MeetingStatus> selectedMeetingStatus;
    bool isMeetingRecording = false;
};

// One button of the rail.
struct DashboardRailButton {
    std::string_view symbol;
    std::string_view help;        // tooltip and accessible name
    std::string_view identifier;  // accessible identifier, also the action's key
    bool bottomGroup = false;
    bool pulsing = false;  // the active recording's dot instead of a symbol
    bool highlighted = false;

    bool operator==(const DashboardRailButton&) const = default;
};

// The buttons of the rail, top group first, with their highlights; the active recording's button
// leads while a meeting records.
std::vector<DashboardRailButton> dashboardRailButtons(const DashboardRailInputs& inputs);

// The rail as a list of buttons: the active recording's row comes and goes with the recording,
// highlights change in place. Main thread only.
class DashboardRailModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { symbolRole = Qt::UserRole + 1, glyphRole, helpRole, identifierRole, bottomGroupRole, pulsingRole, highlightedRole,
                groupPositionRole, groupSizeRole };

    DashboardRailModel(AppState& state, const DashboardShellModel& shell, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void refresh();
    // The row's place within its group, and the group's size.
    std::pair<int, int> groupPlace(std::size_t row) const;

    AppState& state_;
    const DashboardShellModel& shell_;
    std::vector<DashboardRailButton> rows_;
};

}  // namespace tandrel
