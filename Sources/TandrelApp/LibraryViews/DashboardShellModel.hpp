#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "Concurrency/Executor.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/NavigationDestination.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"
#include "TandrelApp/LibraryViews/DashboardShellLayout.hpp"
#include "TandrelApp/LibraryViews/NavigationHistoryStack.hpp"

namespace tandrel {

// The main window's shell: which screen fills the detail pane, which leading column and floating
// controls show, the search field's visibility, and the back history with its steps. It follows
// the application state as it changes and acts through the controller. Main thread only; the
// state, the actions and the executor outlive it.
class DashboardShellModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString detailRoute READ detailRoute NOTIFY detailRouteChanged)
    Q_PROPERTY(bool showsDashboardRail READ showsDashboardRail NOTIFY showsDashboardRailChanged)
    Q_PROPERTY(bool showsSettingsSidebar READ showsSettingsSidebar NOTIFY showsSettingsSidebarChanged)
    Q_PROPERTY(bool showsCaptureActions READ showsCaptureActions NOTIFY showsCaptureActionsChanged)
    Q_PROPERTY(bool showsRecordingActions READ showsRecordingActions NOTIFY showsRecordingActionsChanged)
    Q_PROPERTY(bool showsSearchOverlay READ showsSearchOverlay NOTIFY showsSearchOverlayChanged)
    Q_PROPERTY(QString backRoute READ backRoute NOTIFY backRouteChanged)
    Q_PROPERTY(QString backButtonTitle READ backButtonTitle NOTIFY backRouteChanged)
    Q_PROPERTY(int contentLeadingPadding READ contentLeadingPadding NOTIFY contentLeadingPaddingChanged)
    Q_PROPERTY(bool isSearchFieldPresented READ isSearchFieldPresented NOTIFY isSearchFieldPresentedChanged)
    Q_PROPERTY(QString meetingsPage READ meetingsPage NOTIFY meetingsPageChanged)

public:
    DashboardShellModel(AppState& state, DashboardActions& actions, Executor& main, QObject* parent = nullptr);

    const DashboardShellLayout& layout() const { return layout_; }
    QString detailRoute() const { return QString::fromUtf8(detailRouteName(layout_.detailRoute).data()); }
    bool showsDashboardRail() const { return layout_.showsDashboardRail; }
    bool showsSettingsSidebar() const { return layout_.showsSettingsSidebar; }
    bool showsCaptureActions() const { return layout_.showsCaptureActions; }
    bool showsRecordingActions() const { return layout_.showsRecordingActions; }
    bool showsSearchOverlay() const { return layout_.showsSearchOverlay; }
    // The route's name; empty without a back button.
    QString backRoute() const;
    QString backButtonTitle() const;
    int contentLeadingPadding() const { return layout_.contentLeadingPadding; }
    bool isSearchFieldPresented() const { return isSearchFieldPresented_; }
    // What the meetings tab shows: "home", "library", "people" or "document".
    QString meetingsPage() const;
    const NavigationHistoryStack<NavigationDestination>& history() const { return history_; }

    // The back button: back to the meetings home, to the search results, or a step back.
    Q_INVOKABLE void performBack();
    // Ctrl+[: one step back through the history.
    Q_INVOKABLE void goBackInHistory();
    // Ctrl+F: leaves settings, shows the meetings tab and asks the search field for focus.
    Q_INVOKABLE void focusSearch();
    // A rail button, by its accessible identifier ("dashboard.homeButton", ...).
    Q_INVOKABLE void railAction(const QString& identifier);
    // The search field's Escape: it hides; the query is already cleared.
    Q_INVOKABLE void dismissSearchField();
    // Clears a non-empty query and hides the search field.
    Q_INVOKABLE void exitSearchField();

    // Makes the window show a place of the history.
    void apply(const NavigationDestination& destination);

Q_SIGNALS:
    void detailRouteChanged();
    void showsDashboardRailChanged();
    void showsSettingsSidebarChanged();
    void showsCaptureActionsChanged();
    void showsRecordingActionsChanged();
    void showsSearchOverlayChanged();
    void backRouteChanged();
    void contentLeadingPaddingChanged();
    void isSearchFieldPresentedChanged();
    void meetingsPageChanged();

private:
    void setSearchFieldPresented(bool presented);
    void refreshActiveRecordingDocument();
    void refreshLayout();
    void recordNavigation(const std::optional<NavigationDestination>& destination);
    void tabChanged();
    void availabilityChanged();
    void destinationMayHaveChanged();

    AppState& state_;
    DashboardActions& actions_;
    Executor& main_;
    bool isSearchFieldPresented_ = false;
    bool isShowingActiveRecordingDocument_ = false;
    NavigationHistoryStack<NavigationDestination> history_{50};
    DashboardShellLayout layout_;
    DashboardTab lastTab_;
    bool lastAvailable_;
    std::optional<NavigationDestination> lastDestination_;
};

}  // namespace tandrel
