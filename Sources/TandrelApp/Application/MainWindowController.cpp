#include "TandrelApp/Application/MainWindowController.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

#include "Platform/Bus/DesktopAppearance.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/SettingsScreenModels.hpp"
#include "TandrelApp/ComingUp/ComingUpViews.hpp"
#include "TandrelApp/ComingUp/MeetingBrowserDashboardModel.hpp"
#include "TandrelApp/LibraryViews/DashboardHeaderControls.hpp"
#include "TandrelApp/LibraryViews/DashboardRailModel.hpp"
#include "TandrelApp/LibraryViews/DashboardShellModel.hpp"
#include "TandrelApp/LibraryViews/LibraryViewTypes.hpp"
#include "TandrelApp/LibraryViews/MeetingFolderChoicesModel.hpp"
#include "TandrelApp/LibraryViews/MeetingLibrarySidebarModel.hpp"
#include "TandrelApp/LibraryViews/MeetingRowActionsModel.hpp"
#include "TandrelApp/LibraryViews/PreviousMeetingsModel.hpp"
#include "TandrelApp/Calendar/CalendarFolderLocations.hpp"
#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"
#include "Platform/Calendar/CalendarFolders.hpp"
#include "TandrelApp/LibraryViews/MeetingsViewLayoutState.hpp"
#include "TandrelApp/LibraryViews/ScheduledMeetingPreviewModel.hpp"
#include "TandrelApp/LibraryViews/SearchResultsModel.hpp"
#include "TandrelApp/LibraryViews/StatsHeaderModel.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"
#include "TandrelApp/LibraryViews/ThemeModel.hpp"
#include "TandrelApp/LibraryViews/TitlebarSearchFieldModel.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

MainWindowController::MainWindowController(AppController& controller, Executor& main, Clock& clock)
    : controller_(controller), main_(main), clock_(clock), actions_(controller), libraryActions_(controller)
{
}

MainWindowController::~MainWindowController()
{
    weakFactory_.invalidateWeakPtrs();
    // The views go before the models they read.
    window_.reset();
}

QSize MainWindowController::contentSize(const QRect& availableArea)
{
    return {std::min(1440, availableArea.width()), std::min(928, availableArea.height())};
}

void MainWindowController::build()
{
    AppState& state = controller_.appState();
    shell_ = std::make_unique<DashboardShellModel>(state, actions_, main_);
    rail_ = std::make_unique<DashboardRailModel>(state, *shell_);
    header_ = std::make_unique<DashboardHeaderControls>(state, actions_);
    search_ = std::make_unique<TitlebarSearchFieldModel>(state, actions_, [shell = shell_.get()] { shell->dismissSearchField(); });
    theme_ = std::make_unique<ThemeModel>(state, [] {
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    });
    results_ = std::make_unique<SearchResultsModel>(state, actions_, [theme = theme_.get()] { return theme->accent().name(); });
    QObject::connect(theme_.get(), &ThemeModel::accentChanged, results_.get(), &SearchResultsModel::refresh);
    symbols_ = std::make_unique<SymbolGlyphs>();
    stats_ = std::make_unique<StatsHeaderModel>(state);
    meetingsHome_ = std::make_unique<MeetingBrowserDashboardModel>(
        state, clock_, main_, [this](const UnifiedCalendarEvent& event) { actions_.showScheduledMeeting(event); });

    preview_ = std::make_unique<ScheduledMeetingPreviewModel>(state, actions_, clock_);
    // The library's rows come from the snapshot the state publishes; nothing here reads the store.
    meetingsLayout_ = std::make_unique<MeetingsViewLayoutState>();
    librarySidebar_ = std::make_unique<MeetingLibrarySidebarModel>(state, *meetingsLayout_, libraryActions_);
    libraryFolders_ = std::make_unique<MeetingFolderChoicesModel>(state);
    meetingActions_ = std::make_unique<MeetingRowActionsModel>(state, libraryActions_);
    PreviousMeetingsModel::Environment home;
    home.hasFullCalendarAccess = [] { return platform::CalendarFolders(CalendarFolderLocations::calendarRoots()).isReadable(); };
    home.hasInstalledLanguageModel = [] { return !LocalLLMOption::downloadedIDs().empty(); };
    previousMeetings_ = std::make_unique<PreviousMeetingsModel>(state, libraryActions_, std::move(home));
    settings_ = std::make_unique<SettingsScreenModels>(controller_, actions_, main_, clock_);

    // The desktop's light or dark scheme and its animation setting, followed while the window lives.
    try {
        desktopAppearance_ = std::make_unique<platform::DesktopAppearanceMonitor>(
            [weak = weakFactory_.weakPtr(), &main = main_](const platform::DesktopAppearance& appearance) {
                main.post([weak, appearance] {
                    if (MainWindowController* const self = weak.get()) {
                        self->theme_->setDesktopAppearance(appearance);
                    }
                });
            });
    } catch (const platform::SystemError& error) {
        Log::app().publicNotice("desktop_appearance_not_followed", {LogPublicField::errorCode(error.errorNumber())});
    }

    window_ = std::make_unique<QQuickView>();
    window_->setTitle(QString::fromStdString(controller_.identity().displayName));
    installComingUpViews(*window_->engine());
    registerLibraryViewTypes();
    QQmlContext* context = window_->rootContext();
    context->setContextProperty(QStringLiteral("shell"), shell_.get());
    context->setContextProperty(QStringLiteral("rail"), rail_.get());
    context->setContextProperty(QStringLiteral("header"), header_.get());
    context->setContextProperty(QStringLiteral("search"), search_.get());
    context->setContextProperty(QStringLiteral("results"), results_.get());
    context->setContextProperty(QStringLiteral("theme"), theme_.get());
    context->setContextProperty(QStringLiteral("symbols"), symbols_.get());
    context->setContextProperty(QStringLiteral("stats"), stats_.get());
    context->setContextProperty(QStringLiteral("meetingsHome"), meetingsHome_.get());
    context->setContextProperty(QStringLiteral("preview"), preview_.get());
    context->setContextProperty(QStringLiteral("meetingsLayout"), meetingsLayout_.get());
    context->setContextProperty(QStringLiteral("librarySidebar"), librarySidebar_.get());
    context->setContextProperty(QStringLiteral("libraryFolders"), libraryFolders_.get());
    context->setContextProperty(QStringLiteral("meetingActions"), meetingActions_.get());
    context->setContextProperty(QStringLiteral("previousMeetings"), previousMeetings_.get());
    settings_->install(*context, *window_);
    context->setContextProperty(QStringLiteral("recovery"), &controller_.databaseRecovery().model());
    window_->setResizeMode(QQuickView::SizeRootObjectToView);
    window_->setSource(QUrl(QStringLiteral("qrc:/velloro/DashboardWindow.qml")));
    // Qt writes each QML error to standard error itself.
    if (!window_->errors().isEmpty()) {
        Log::app().publicError("main_window_view_failed", {LogPublicField::count("errors", window_->errors().size())});
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    window_->resize(screen != nullptr ? contentSize(screen->availableGeometry()) : QSize(1440, 928));
    window_->setMinimumSize(minimumSize());
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Centred; QRect::center() would place a screen-sized window one pixel off the screen.
        window_->setPosition(area.x() + (area.width() - window_->width()) / 2,
                             area.y() + (area.height() - window_->height()) / 2);
    }
    QObject::connect(window_.get(), &QWindow::visibleChanged, [this](bool visible) { visibilityChanged(visible); });
}

void MainWindowController::show()
{
    if (!window_) {
        build();
    }
    controller_.syncAppState();
    if (!window_->isVisible()) {
        controller_.windowDidOpen();
        counted_ = true;
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    if (!controller_.appState().databaseAvailability().isAvailable()) {
        controller_.databaseRecovery().orderOut();
    }
}

void MainWindowController::close()
{
    if (window_) {
        window_->close();
    }
}

void MainWindowController::visibilityChanged(bool visible)
{
    if (visible || !counted_) {
        return;
    }
    counted_ = false;
    controller_.windowDidClose();
    // The recovery window takes over when the library went away meanwhile.
    if (!controller_.appState().databaseAvailability().isAvailable()) {
        main_.post([weak = weakFactory_.weakPtr()] {
            if (MainWindowController* const self = weak.get()) {
                self->controller_.presentDatabaseRecovery();
            }
        });
    }
}

}  // namespace tandrel
