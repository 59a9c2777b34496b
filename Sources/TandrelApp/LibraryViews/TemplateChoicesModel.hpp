#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"
#include "TandrelApp/LibraryViews/RangedRowListModel.hpp"

namespace tandrel {

// One choice of the scheduled preview's template menu.
struct TemplateChoiceRow {
    std::string id;  // the automatic choice's is ScheduledMeetingFiles::automaticTemplateChoiceID
    QString name;
    QString glyph;
    bool chosen = false;
    bool operator==(const TemplateChoiceRow&) const = default;
    bool sameRecord(const TemplateChoiceRow& other) const { return id == other.id; }
};

// The template menu of a scheduled meeting's preview: "Automatic (mode/default)" first, then every
// template the picker offers; the occurrence's stored choice is marked, the automatic one when it
// has none or its template is gone. Rows change by ranges as the templates or the choice change.
// Main thread only.
class TemplateChoicesModel final : public RangedRowListModel<TemplateChoiceRow> {
    Q_OBJECT

public:
    enum Role {
        identifierRole = Qt::UserRole + 1,
        nameRole,
        glyphRole,
        chosenRole,
    };

    // `occurrence` names the occurrence the preview shows; empty without one.
    TemplateChoicesModel(AppState& state, DashboardActions& actions, std::function<std::string()> occurrence,
                         QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();
    // Stores the row's template for the occurrence; nothing without an occurrence or for a row
    // out of range.
    Q_INVOKABLE void choose(int row);

private:
    std::vector<TemplateChoiceRow> currentRows() const;

    AppState& state_;
    DashboardActions& actions_;
    std::function<std::string()> occurrence_;
};

}  // namespace tandrel
