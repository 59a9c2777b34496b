#include "TandrelApp/LibraryViews/TitlebarSearchFieldModel.hpp"

namespace tandrel {

TitlebarSearchFieldModel::TitlebarSearchFieldModel(AppState& state, DashboardActions& actions,
                                                   std::function<void()> onDismiss, QObject* parent)
    : QObject(parent),
      state_(state),
      actions_(actions),
      onDismiss_(std::move(onDismiss)),
      text_(QString::fromStdString(state.searchQuery()))
{
    connect(&state_, &AppState::searchQueryChanged, this, &TitlebarSearchFieldModel::storedQueryChanged);
    connect(&state_, &AppState::focusSearchFieldChanged, this, [this] {
        if (state_.focusSearchField()) {
            consumeFocusRequest();
        }
    });
}

void TitlebarSearchFieldModel::setText(const QString& text)
{
    if (text_ != text) {
        text_ = text;
        Q_EMIT textChanged();
    }
}

void TitlebarSearchFieldModel::storedQueryChanged()
{
    Q_EMIT clearButtonVisibleChanged();
    // The field's own edit stored its text trimmed: what the user typed stays.
    if (!editing_) {
        setText(QString::fromStdString(state_.searchQuery()));
    }
}

void TitlebarSearchFieldModel::edited(const QString& text)
{
    text_ = text;  // the field already shows it
    editing_ = true;
    actions_.performSearch(text.toStdString());
    editing_ = false;
}

void TitlebarSearchFieldModel::cancel()
{
    actions_.performSearch("");
    setText(QString());
    if (onDismiss_) {
        onDismiss_();
    }
}

bool TitlebarSearchFieldModel::moveHighlight(int step) { return actions_.moveSearchHighlight(step); }

bool TitlebarSearchFieldModel::activateHighlight() { return actions_.openHighlightedSearchResult(); }

void TitlebarSearchFieldModel::clear()
{
    actions_.performSearch("");
    setText(QString());
    ++focusToken_;
    Q_EMIT focusTokenChanged();
}

void TitlebarSearchFieldModel::consumeFocusRequest()
{
    if (!state_.focusSearchField()) {
        return;
    }
    ++focusToken_;
    state_.setFocusSearchField(false);
    Q_EMIT focusTokenChanged();
}

}  // namespace tandrel
