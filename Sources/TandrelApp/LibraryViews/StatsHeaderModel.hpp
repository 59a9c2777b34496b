#pragma once

#include <QAbstractListModel>

#include <array>
#include <string>
#include <string_view>

#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

// One summary card of the dictations screen's header.
struct StatCard {
    std::string_view icon;
    std::string_view iconColor;  // the theme colour's name: "orange", "accent" or "success"
    std::string value;
    std::string_view label;

    bool operator==(const StatCard&) const = default;
};

// The four cards, left to right: streak, words dictated, average speed, meetings.
std::array<StatCard, 4> statCards(const DictationStats& dictations, const MeetingStats& meetings);
// Words dictated: the plain count below 1000, else thousands with one decimal and "k".
std::string wordsDictatedText(std::int64_t words);

// The header's cards, changed in place as the library's statistics change. Main thread only.
class StatsHeaderModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { iconRole = Qt::UserRole + 1, glyphRole, iconColorRole, valueRole, labelRole };

    explicit StatsHeaderModel(const AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void refresh();

    const AppState& state_;
    std::array<StatCard, 4> cards_;
};

}  // namespace tandrel
