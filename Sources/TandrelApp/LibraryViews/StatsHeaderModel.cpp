#include "TandrelApp/LibraryViews/StatsHeaderModel.hpp"

#include <cstdio>

#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

namespace tandrel {

namespace {

// One decimal ("%.1f") or none ("%.0f"), rounded as printf rounds.
std::string formattedStat(double value, bool oneDecimal)
{
    char text[64];
    if (oneDecimal) {
        std::snprintf(text, sizeof text, "%.1f", value);
    } else {
        std::snprintf(text, sizeof text, "%.0f", value);
    }
    return text;
}

QString statText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::string wordsDictatedText(std::int64_t words)
{
    return words < 1000 ? std::to_string(words) : formattedStat(static_cast<double>(words) / 1000.0, true) + "k";
}

std::array<StatCard, 4> statCards(const DictationStats& dictations, const MeetingStats& meetings)
{
    return {{
        {"flame.fill", "orange", std::to_string(dictations.currentStreakDays), "day streak"},
        {"character.cursor.ibeam", "accent", wordsDictatedText(dictations.totalWords), "words dictated"},
        {"gauge.with.dots.needle.33percent", "success", formattedStat(dictations.averageWPM, false), "avg WPM"},
        {"person.2.fill", "accent", std::to_string(meetings.totalMeetings), "meetings"},
    }};
}

StatsHeaderModel::StatsHeaderModel(const AppState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state), cards_(statCards(state.dictationStats(), state.meetingStats()))
{
    connect(&state_, &AppState::dictationStatsChanged, this, &StatsHeaderModel::refresh);
    connect(&state_, &AppState::meetingStatsChanged, this, &StatsHeaderModel::refresh);
}

void StatsHeaderModel::refresh()
{
    const std::array<StatCard, 4> next = statCards(state_.dictationStats(), state_.meetingStats());
    for (std::size_t row = 0; row < next.size(); ++row) {
        if (!(next[row] == cards_[row])) {
            cards_[row] = next[row];
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed, {valueRole});
        }
    }
}

int StatsHeaderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant StatsHeaderModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const StatCard& card = cards_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case iconRole: return statText(card.icon);
        case glyphRole: return symbolGlyph(card.icon);
        case iconColorRole: return statText(card.iconColor);
        case Qt::DisplayRole:
        case valueRole: return QString::fromStdString(card.value);
        case labelRole: return statText(card.label);
        default: return {};
    }
}

QHash<int, QByteArray> StatsHeaderModel::roleNames() const
{
    return {{iconRole, "icon"}, {glyphRole, "glyph"}, {iconColorRole, "iconColor"}, {valueRole, "value"}, {labelRole, "label"}};
}

}  // namespace tandrel
