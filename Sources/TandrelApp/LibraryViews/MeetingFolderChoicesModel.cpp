#include "TandrelApp/LibraryViews/MeetingFolderChoicesModel.hpp"

namespace tandrel {

MeetingFolderChoicesModel::MeetingFolderChoicesModel(const AppState& state, QObject* parent)
    : RangedRowListModel(parent), state_(state)
{
    connect(&state_, &AppState::foldersChanged, this, &MeetingFolderChoicesModel::refresh);
    refresh();
}

void MeetingFolderChoicesModel::refresh()
{
    const int before = count();
    std::vector<MeetingFolderChoice> next;
    for (const MeetingFolder& folder : state_.folders()) {
        next.push_back({folder.id, QString::fromStdString(folder.name)});
    }
    replaceRows(std::move(next));
    if (count() != before) {
        Q_EMIT countChanged();
    }
}

QVariant MeetingFolderChoicesModel::data(const QModelIndex& index, int role) const
{
    const MeetingFolderChoice* row = rowAt(index);
    if (row == nullptr) {
        return {};
    }
    switch (role) {
        case folderIDRole: return QVariant::fromValue<qint64>(row->folderID);
        case Qt::DisplayRole:
        case nameRole: return row->name;
        default: return {};
    }
}

QHash<int, QByteArray> MeetingFolderChoicesModel::roleNames() const { return {{folderIDRole, "folderID"}, {nameRole, "name"}}; }

}  // namespace tandrel
