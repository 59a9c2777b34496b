#pragma once

#include <QString>

#include <cstdint>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/RangedRowListModel.hpp"

namespace tandrel {

struct MeetingFolderChoice {
    std::int64_t folderID = 0;
    QString name;

    bool sameRecord(const MeetingFolderChoice& other) const { return folderID == other.folderID; }
    bool operator==(const MeetingFolderChoice&) const = default;
};

// The library's folders in the state's order, as targets of a row's Move to Folder. Main thread only.
class MeetingFolderChoicesModel final : public RangedRowListModel<MeetingFolderChoice> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { folderIDRole = Qt::UserRole + 1, nameRole };

    explicit MeetingFolderChoicesModel(const AppState& state, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

private:
    void refresh();

    const AppState& state_;
};

}  // namespace tandrel
