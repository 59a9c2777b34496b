#pragma once

#include <QSize>

#include <memory>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/Application/AppDashboardActions.hpp"
#include "TandrelApp/Application/AppMeetingLibraryActions.hpp"
#include "TandrelApp/Application/MainWindowPresenting.hpp"

class QQuickView;
class QRect;

namespace tandrel {

class AppController;
class DashboardShellModel;
class DashboardRailModel;
class DashboardHeaderControls;
class TitlebarSearchFieldModel;
class SearchResultsModel;
class ThemeModel;
class SymbolGlyphs;
class StatsHeaderModel;
class MeetingBrowserDashboardModel;
class ScheduledMeetingPreviewModel;
class MeetingsViewLayoutState;
class MeetingLibrarySidebarModel;
class MeetingFolderChoicesModel;
class MeetingRowActionsModel;
class PreviousMeetingsModel;
class SettingsScreenModels;
namespace platform {
class DesktopAppearanceMonitor;
}

// The one main window of the process: built on its first show around the dashboard's views and
// kept until the process ends; closing only hides it, so a later show brings it back as it was
// (query, history, tab). Main thread only; the controller, executor and clock outlive it.
class MainWindowController final : public MainWindowPresenting {
public:
    MainWindowController(AppController& controller, Executor& main, Clock& clock);
    ~MainWindowController() override;

    void show() override;
    void close() override;

    // 1440 by 928 at most, within the screen's available area.
    static QSize contentSize(const QRect& availableArea);
    static QSize minimumSize() { return {900, 600}; }

    // The window once built; null before the first show.
    QQuickView* window() const { return window_.get(); }

private:
    void build();
    void visibilityChanged(bool visible);

    AppController& controller_;
    Executor& main_;
    Clock& clock_;
    AppDashboardActions actions_;
    std::unique_ptr<DashboardShellModel> shell_;
    std::unique_ptr<DashboardRailModel> rail_;
    std::unique_ptr<DashboardHeaderControls> header_;
    std::unique_ptr<TitlebarSearchFieldModel> search_;
    std::unique_ptr<ThemeModel> theme_;
    std::unique_ptr<SearchResultsModel> results_;
    std::unique_ptr<SymbolGlyphs> symbols_;
    std::unique_ptr<StatsHeaderModel> stats_;
    std::unique_ptr<MeetingBrowserDashboardModel> meetingsHome_;
    std::unique_ptr<ScheduledMeetingPreviewModel> preview_;
    AppMeetingLibraryActions libraryActions_;
    std::unique_ptr<MeetingsViewLayoutState> meetingsLayout_;
    std::unique_ptr<MeetingLibrarySidebarModel> librarySidebar_;
    std::unique_ptr<MeetingFolderChoicesModel> libraryFolders_;
    std::unique_ptr<MeetingRowActionsModel> meetingActions_;
    std::unique_ptr<PreviousMeetingsModel> previousMeetings_;
    std::unique_ptr<SettingsScreenModels> settings_;
    std::unique_ptr<QQuickView> window_;
    std::unique_ptr<platform::DesktopAppearanceMonitor> desktopAppearance_;
    bool counted_ = false;
    // Last: callbacks posted to the main thread check it before touching the controller.
    WeakPtrFactory<MainWindowController> weakFactory_{*this, main_};
};

}  // namespace tandrel
