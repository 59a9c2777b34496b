#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"

namespace tandrel {

// The title band's search field: every edit searches with the whole typed text, and the keys
// Escape, Up, Down and Return act on the search. The field keeps what the user typed (spaces
// included) while the stored query is trimmed; only a query changed elsewhere (a history step, a
// rail button that leaves the search) replaces its text. Main thread only.
class TitlebarSearchFieldModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool clearButtonVisible READ clearButtonVisible NOTIFY clearButtonVisibleChanged)
    Q_PROPERTY(int focusToken READ focusToken NOTIFY focusTokenChanged)

public:
    // `onDismiss` hides the field after Escape.
    TitlebarSearchFieldModel(AppState& state, DashboardActions& actions, std::function<void()> onDismiss,
                             QObject* parent = nullptr);

    QString text() const { return text_; }
    bool clearButtonVisible() const { return !state_.searchQuery().empty(); }
    // Grows by one for each request that the field take the keyboard focus.
    int focusToken() const { return focusToken_; }

    Q_INVOKABLE void edited(const QString& text);
    // Escape: the search ends and the field hides; the key is always used.
    Q_INVOKABLE void cancel();
    // Down (+1) and Up (-1); false leaves the key to the text field.
    Q_INVOKABLE bool moveHighlight(int step);
    // Return; false leaves the key to the text field.
    Q_INVOKABLE bool activateHighlight();
    // The clear button: an empty search, and the focus back in the field.
    Q_INVOKABLE void clear();
    // When the field appears: a pending focus request is taken.
    Q_INVOKABLE void consumeFocusRequest();

Q_SIGNALS:
    void textChanged();
    void clearButtonVisibleChanged();
    void focusTokenChanged();

private:
    void storedQueryChanged();
    void setText(const QString& text);

    AppState& state_;
    DashboardActions& actions_;
    std::function<void()> onDismiss_;
    QString text_;
    int focusToken_ = 0;
    bool editing_ = false;
};

}  // namespace tandrel
