#include "TandrelApp/ComingUp/MeetingBrowserDashboardModel.hpp"

#include <algorithm>

#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

MeetingBrowserDashboardModel::MeetingBrowserDashboardModel(const AppState& state, Clock& clock, Executor& main,
                                                           std::function<void(const UnifiedCalendarEvent&)> openEvent,
                                                           QObject* parent)
    : QObject(parent), state_(state), clock_(clock), main_(main), openEvent_(std::move(openEvent))
{
    connect(&state, &AppState::selectedFolderIDChanged, this, &MeetingBrowserDashboardModel::selectionChanged);
    connect(&state, &AppState::foldersChanged, this, &MeetingBrowserDashboardModel::changed);
    selectionChanged();
}

void MeetingBrowserDashboardModel::selectionChanged()
{
    if (state_.selectedFolderID()) {
        card_.reset();
    } else if (!card_) {
        card_ = std::make_unique<ComingUpCardModel>();
        card_->setOnOpen(openEvent_);
        card_->follow(state_, std::nullopt, clock_, main_);
    }
    Q_EMIT changed();
}

QString MeetingBrowserDashboardModel::folderTitle() const
{
    const std::optional<std::int64_t>& selected = state_.selectedFolderID();
    if (!selected) {
        return {};
    }
    const std::vector<MeetingFolder>& folders = state_.folders();
    const auto folder = std::find_if(folders.begin(), folders.end(), [&](const MeetingFolder& each) { return each.id == *selected; });
    return folder != folders.end() ? QString::fromStdString(folder->name) : QString();
}

}  // namespace tandrel
