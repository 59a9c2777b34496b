#include "TandrelApp/LibraryViews/TemplateChoicesModel.hpp"

#include <algorithm>

#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

namespace tandrel {

TemplateChoicesModel::TemplateChoicesModel(AppState& state, DashboardActions& actions,
                                           std::function<std::string()> occurrence, QObject* parent)
    : QAbstractListModel(parent), state_(state), actions_(actions), occurrence_(std::move(occurrence))
{
    for (const auto signal : {&AppState::scheduledEventPreviewChanged, &AppState::scheduledMeetingTemplatesChanged,
                              &AppState::configChanged}) {
        connect(&state_, signal, this, &TemplateChoicesModel::refresh);
    }
    refresh();
}

std::vector<TemplateChoiceRow> TemplateChoicesModel::currentRows() const
{
    const std::string occurrence = occurrence_ ? occurrence_() : std::string();
    const auto& stored = state_.scheduledMeetingTemplates();
    const auto found = occurrence.empty() ? stored.end() : stored.find(occurrence);
    const std::string chosen = found == stored.end() ? std::string() : found->second;

    std::vector<TemplateChoiceRow> rows;
    rows.push_back({ScheduledMeetingFiles::automaticTemplateChoiceID, QStringLiteral("Automatic (mode/default)"),
                    symbolGlyph("arrow.triangle.branch"), false});
    for (const MeetingTemplatePickerOption& option : actions_.templatePickerOptions()) {
        rows.push_back({option.id, QString::fromStdString(option.name), symbolGlyph(option.icon),
                        !chosen.empty() && option.id == chosen});
    }
    rows.front().chosen = std::none_of(rows.begin() + 1, rows.end(), [](const TemplateChoiceRow& row) { return row.chosen; });
    return rows;
}

void TemplateChoicesModel::refresh()
{
    std::vector<TemplateChoiceRow> next = currentRows();
    const auto same = [](const TemplateChoiceRow& a, const TemplateChoiceRow& b) { return a.id == b.id; };
    std::size_t head = 0;
    while (head < rows_.size() && head < next.size() && same(rows_[head], next[head])) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < rows_.size() - head && tail < next.size() - head &&
           same(rows_[rows_.size() - 1 - tail], next[next.size() - 1 - tail])) {
        ++tail;
    }
    if (rows_.size() - head - tail > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(head), static_cast<int>(rows_.size() - tail - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows_.end() - static_cast<std::ptrdiff_t>(tail));
        endRemoveRows();
    }
    if (next.size() - head - tail > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(head), static_cast<int>(next.size() - tail - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head), next.begin() + static_cast<std::ptrdiff_t>(head),
                     next.end() - static_cast<std::ptrdiff_t>(tail));
        endInsertRows();
    }
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (!(rows_[row] == next[row])) {
            rows_[row] = next[row];
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed);
        }
    }
}

void TemplateChoicesModel::choose(int row)
{
    const std::string occurrence = occurrence_ ? occurrence_() : std::string();
    if (occurrence.empty() || row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    actions_.setScheduledMeetingTemplate(rows_[static_cast<std::size_t>(row)].id, occurrence);
}

int TemplateChoicesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TemplateChoicesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TemplateChoiceRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case identifierRole: return QStringLiteral("scheduledPreview.template.") + QString::fromStdString(row.id);
        case Qt::DisplayRole:
        case nameRole: return row.name;
        case glyphRole: return row.glyph;
        case chosenRole: return row.chosen;
        default: return {};
    }
}

QHash<int, QByteArray> TemplateChoicesModel::roleNames() const
{
    return {{identifierRole, "identifier"}, {nameRole, "name"}, {glyphRole, "glyph"}, {chosenRole, "chosen"}};
}

}  // namespace tandrel
