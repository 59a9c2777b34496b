#include "TandrelApp/LibraryViews/TemplateChoicesModel.hpp"

#include <algorithm>

#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

namespace tandrel {

TemplateChoicesModel::TemplateChoicesModel(AppState& state, DashboardActions& actions,
                                           std::function<std::string()> occurrence, QObject* parent)
    : RangedRowListModel(parent), state_(state), actions_(actions), occurrence_(std::move(occurrence))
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
    replaceRows(currentRows());
}

void TemplateChoicesModel::choose(int row)
{
    const std::string occurrence = occurrence_ ? occurrence_() : std::string();
    if (occurrence.empty() || row < 0 || row >= static_cast<int>(rows().size())) {
        return;
    }
    actions_.setScheduledMeetingTemplate(rows()[static_cast<std::size_t>(row)].id, occurrence);
}

QVariant TemplateChoicesModel::data(const QModelIndex& index, int role) const
{
    const TemplateChoiceRow* const found = rowAt(index);
    if (found == nullptr) {
        return {};
    }
    const TemplateChoiceRow& row = *found;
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
