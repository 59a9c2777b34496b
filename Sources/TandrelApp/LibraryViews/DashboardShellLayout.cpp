#include "TandrelApp/LibraryViews/DashboardShellLayout.hpp"

namespace tandrel {

namespace {

constexpr int dashboardRailWidth = 80;
constexpr int settingsSidebarWidth = 360;

DashboardDetailRoute tabRoute(DashboardTab tab)
{
    switch (tab) {
        case DashboardTab::dictations: return DashboardDetailRoute::dictations;
        case DashboardTab::meetings: return DashboardDetailRoute::meetings;
        case DashboardTab::templates: return DashboardDetailRoute::templates;
        case DashboardTab::importAudio: return DashboardDetailRoute::importAudio;
        case DashboardTab::settings: return DashboardDetailRoute::settings;
        case DashboardTab::about: return DashboardDetailRoute::about;
    }
    return DashboardDetailRoute::meetings;
}

}  // namespace

DashboardShellLayout DashboardShellLayout::compute(const DashboardShellInputs& in)
{
    DashboardShellLayout layout;
    const bool documentOpen = in.documentMeetingID.has_value();
    const bool searchScreenVisible = in.isSearchFieldPresented || in.queryNonEmpty;
    const bool showingSearchDocument = in.queryNonEmpty && documentOpen;
    const bool showingLegacyDocument =
        documentOpen && in.selectedMeetingStatus &&
        (*in.selectedMeetingStatus == MeetingStatus::processing || *in.selectedMeetingStatus == MeetingStatus::noteOnly ||
         *in.selectedMeetingStatus == MeetingStatus::failed);
    const DashboardTab tab = in.selectedTab;

    if (!in.libraryAvailable) {
        layout.detailRoute = DashboardDetailRoute::databaseRecovery;
    } else if (showingSearchDocument) {
        layout.detailRoute = DashboardDetailRoute::searchDocument;
    } else if (searchScreenVisible) {
        layout.detailRoute = DashboardDetailRoute::searchResults;
    } else if (in.hasScheduledPreview) {
        layout.detailRoute = DashboardDetailRoute::scheduledPreview;
    } else {
        layout.detailRoute = tabRoute(tab);
    }

    layout.showsDashboardRail = in.libraryAvailable && (tab == DashboardTab::meetings || tab == DashboardTab::templates ||
                                                        tab == DashboardTab::importAudio);
    layout.showsSettingsSidebar = in.libraryAvailable && tab == DashboardTab::settings;
    layout.showsCaptureActions =
        in.libraryAvailable && (tab == DashboardTab::templates || tab == DashboardTab::importAudio ||
                                tab == DashboardTab::settings ||
                                (tab == DashboardTab::meetings && !showingLegacyDocument && !showingSearchDocument));
    layout.showsRecordingActions =
        in.isMeetingRecording || (in.selectedMeetingStatus && *in.selectedMeetingStatus == MeetingStatus::recording);
    layout.showsSearchOverlay = in.libraryAvailable && searchScreenVisible && !showingSearchDocument;
    layout.contentLeadingPadding =
        layout.showsSettingsSidebar ? settingsSidebarWidth : (layout.showsDashboardRail ? dashboardRailWidth : 0);

    if (in.libraryAvailable && tab == DashboardTab::meetings) {
        if (in.hasScheduledPreview) {
            layout.backRoute = DashboardBackRoute::scheduledPreview;
        } else if (showingSearchDocument) {
            layout.backRoute = DashboardBackRoute::searchResults;
        } else if (in.isShowingActiveRecordingDocument) {
            layout.backRoute = DashboardBackRoute::activeRecording;
        }
    }
    return layout;
}

std::string_view detailRouteName(DashboardDetailRoute route)
{
    switch (route) {
        case DashboardDetailRoute::databaseRecovery: return "databaseRecovery";
        case DashboardDetailRoute::searchDocument: return "searchDocument";
        case DashboardDetailRoute::searchResults: return "searchResults";
        case DashboardDetailRoute::scheduledPreview: return "scheduledPreview";
        case DashboardDetailRoute::dictations: return "dictations";
        case DashboardDetailRoute::meetings: return "meetings";
        case DashboardDetailRoute::templates: return "templates";
        case DashboardDetailRoute::importAudio: return "importAudio";
        case DashboardDetailRoute::settings: return "settings";
        case DashboardDetailRoute::about: return "about";
    }
    return "meetings";
}

std::string_view backRouteName(DashboardBackRoute route)
{
    switch (route) {
        case DashboardBackRoute::scheduledPreview: return "scheduledPreview";
        case DashboardBackRoute::searchResults: return "searchResults";
        case DashboardBackRoute::activeRecording: return "activeRecording";
    }
    return "";
}

std::string_view backButtonTitle(DashboardBackRoute route)
{
    return route == DashboardBackRoute::searchResults ? "Back to Search" : "Back";
}

}  // namespace tandrel
