#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TandrelApp/AppShell/DashboardTab.hpp"
#include "TandrelCore/LibraryRecords/MeetingStatus.hpp"

namespace tandrel {

// Why the title band offers a back button.
enum class DashboardBackRoute { scheduledPreview, searchResults, activeRecording };

// Which screen fills the main window's detail pane.
enum class DashboardDetailRoute {
    databaseRecovery,
    searchDocument,
    searchResults,
    scheduledPreview,
    dictations,
    meetings,
    templates,
    importAudio,
    settings,
    about,
};

// The state the shell's layout follows, read from the application state (and, for the active
// recording's document, from the library once per change).
struct DashboardShellInputs {
    bool libraryAvailable = false;
    DashboardTab selectedTab = DashboardTab::meetings;
    bool queryNonEmpty = false;
    // The open document's meeting; none unless the meetings area shows a document.
    std::optional<std::int64_t> documentMeetingID;
    std::optional<MeetingStatus> selectedMeetingStatus;
    bool hasScheduledPreview = false;  // only ever on the meetings tab
    bool isMeetingRecording = false;
    bool isSearchFieldPresented = false;
    bool isShowingActiveRecordingDocument = false;
};

// What the main window shows for a state: routing, the leading column, the floating controls.
struct DashboardShellLayout {
    DashboardDetailRoute detailRoute = DashboardDetailRoute::databaseRecovery;
    bool showsDashboardRail = false;
    bool showsSettingsSidebar = false;
    bool showsCaptureActions = false;
    // The pause and stop pair instead of the record button.
    bool showsRecordingActions = false;
    bool showsSearchOverlay = false;
    std::optional<DashboardBackRoute> backRoute;
    // The routed screen's leading inset: the settings sidebar's or the rail's width, else 0.
    int contentLeadingPadding = 0;

    static DashboardShellLayout compute(const DashboardShellInputs& inputs);

    bool operator==(const DashboardShellLayout&) const = default;
};

std::string_view detailRouteName(DashboardDetailRoute route);
std::string_view backRouteName(DashboardBackRoute route);
// The back button's help text and accessible name.
std::string_view backButtonTitle(DashboardBackRoute route);

}  // namespace tandrel
