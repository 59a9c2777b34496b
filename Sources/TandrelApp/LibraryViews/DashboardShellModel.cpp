#include "TandrelApp/LibraryViews/DashboardShellModel.hpp"

#include <QPointer>

namespace tandrel {

namespace {

template <typename Value, typename Signal>
void assignShellField(DashboardShellModel* model, Value& field, const Value& value, Signal signal)
{
    if (field != value) {
        field = value;
        (model->*signal)();
    }
}

}  // namespace

DashboardShellModel::DashboardShellModel(AppState& state, DashboardActions& actions, Executor& main, QObject* parent)
    : QObject(parent),
      state_(state),
      actions_(actions),
      main_(main),
      lastTab_(state.selectedTab()),
      lastAvailable_(state.databaseAvailability().isAvailable())
{
    const auto relayout = [this] { refreshLayout(); };
    const auto selection = [this] {
        refreshActiveRecordingDocument();
        destinationMayHaveChanged();
    };
    connect(&state_, &AppState::selectedTabChanged, this, [this] {
        tabChanged();
        destinationMayHaveChanged();
    });
    connect(&state_, &AppState::databaseAvailabilityChanged, this, [this] {
        availabilityChanged();
        destinationMayHaveChanged();
    });
    connect(&state_, &AppState::searchQueryChanged, this, [this] { destinationMayHaveChanged(); });
    connect(&state_, &AppState::meetingsNavigationStateChanged, this, selection);
    connect(&state_, &AppState::meetingsNavigationStateChanged, this, &DashboardShellModel::meetingsPageChanged);
    connect(&state_, &AppState::selectedMeetingIDChanged, this, selection);
    connect(&state_, &AppState::selectedMeetingRecordChanged, this, selection);
    connect(&state_, &AppState::meetingRowsChanged, this, selection);
    connect(&state_, &AppState::scheduledEventPreviewChanged, this, relayout);
    connect(&state_, &AppState::isMeetingRecordingChanged, this, relayout);
    connect(&state_, &AppState::focusSearchFieldChanged, this, [this] {
        if (state_.focusSearchField()) {
            setSearchFieldPresented(true);
        }
    });
    refreshActiveRecordingDocument();
    refreshLayout();
    // The place shown when the window first appears starts the history.
    lastDestination_ = state_.currentNavigationDestination();
    recordNavigation(lastDestination_);
}

QString DashboardShellModel::backRoute() const
{
    return layout_.backRoute ? QString::fromUtf8(backRouteName(*layout_.backRoute).data()) : QString();
}

QString DashboardShellModel::backButtonTitle() const
{
    return layout_.backRoute ? QString::fromUtf8(tandrel::backButtonTitle(*layout_.backRoute).data()) : QString();
}

QString DashboardShellModel::meetingsPage() const
{
    switch (state_.meetingsNavigationState().kind()) {
        case MeetingsNavigationState::Kind::browser: return QStringLiteral("home");
        case MeetingsNavigationState::Kind::library: return QStringLiteral("library");
        case MeetingsNavigationState::Kind::people: return QStringLiteral("people");
        case MeetingsNavigationState::Kind::document: return QStringLiteral("document");
    }
    return QStringLiteral("home");
}

void DashboardShellModel::setSearchFieldPresented(bool presented)
{
    if (isSearchFieldPresented_ != presented) {
        isSearchFieldPresented_ = presented;
        Q_EMIT isSearchFieldPresentedChanged();
        refreshLayout();
    }
}

// Whether the open document is the meeting being recorded; read from the library once per
// change of the document or the selection, never while the window draws.
void DashboardShellModel::refreshActiveRecordingDocument()
{
    const MeetingsNavigationState navigation = state_.meetingsNavigationState();
    bool active = false;
    if (navigation.kind() == MeetingsNavigationState::Kind::document) {
        const std::int64_t id = *navigation.meetingID();
        const std::optional<MeetingRecord> meeting =
            state_.selectedMeetingID() == id ? state_.selectedMeeting() : actions_.meeting(id);
        active = meeting && meeting->status == MeetingStatus::recording;
    }
    isShowingActiveRecordingDocument_ = active;
    refreshLayout();
}

void DashboardShellModel::refreshLayout()
{
    DashboardShellInputs inputs;
    inputs.libraryAvailable = state_.databaseAvailability().isAvailable();
    inputs.selectedTab = state_.selectedTab();
    inputs.queryNonEmpty = !state_.searchQuery().empty();
    const MeetingsNavigationState navigation = state_.meetingsNavigationState();
    if (navigation.kind() == MeetingsNavigationState::Kind::document) {
        inputs.documentMeetingID = navigation.meetingID();
    }
    if (const std::optional<MeetingRecord> selected = state_.selectedMeeting()) {
        inputs.selectedMeetingStatus = selected->status;
    }
    inputs.hasScheduledPreview = state_.selectedTab() == DashboardTab::meetings && state_.scheduledEventPreview().has_value();
    inputs.isMeetingRecording = state_.isMeetingRecording();
    inputs.isSearchFieldPresented = isSearchFieldPresented_;
    inputs.isShowingActiveRecordingDocument = isShowingActiveRecordingDocument_;

    const DashboardShellLayout next = DashboardShellLayout::compute(inputs);
    DashboardShellLayout& now = layout_;
    assignShellField(this, now.detailRoute, next.detailRoute, &DashboardShellModel::detailRouteChanged);
    assignShellField(this, now.showsDashboardRail, next.showsDashboardRail, &DashboardShellModel::showsDashboardRailChanged);
    assignShellField(this, now.showsSettingsSidebar, next.showsSettingsSidebar,
                     &DashboardShellModel::showsSettingsSidebarChanged);
    assignShellField(this, now.showsCaptureActions, next.showsCaptureActions, &DashboardShellModel::showsCaptureActionsChanged);
    assignShellField(this, now.showsRecordingActions, next.showsRecordingActions,
                     &DashboardShellModel::showsRecordingActionsChanged);
    assignShellField(this, now.showsSearchOverlay, next.showsSearchOverlay, &DashboardShellModel::showsSearchOverlayChanged);
    assignShellField(this, now.backRoute, next.backRoute, &DashboardShellModel::backRouteChanged);
    assignShellField(this, now.contentLeadingPadding, next.contentLeadingPadding,
                     &DashboardShellModel::contentLeadingPaddingChanged);
}

void DashboardShellModel::tabChanged()
{
    const DashboardTab tab = state_.selectedTab();
    const bool changed = tab != lastTab_;
    lastTab_ = tab;
    if (changed && (tab == DashboardTab::templates || tab == DashboardTab::importAudio || tab == DashboardTab::settings)) {
        setSearchFieldPresented(false);
        actions_.clearSearch();
    }
    refreshLayout();
}

void DashboardShellModel::availabilityChanged()
{
    const bool available = state_.databaseAvailability().isAvailable();
    const bool lost = lastAvailable_ && !available;
    lastAvailable_ = available;
    if (lost) {
        setSearchFieldPresented(false);
        state_.closeSettings();
    }
    refreshLayout();
}

void DashboardShellModel::destinationMayHaveChanged()
{
    refreshLayout();
    std::optional<NavigationDestination> destination = state_.currentNavigationDestination();
    if (destination != lastDestination_) {
        lastDestination_ = destination;
        recordNavigation(destination);
    }
}

void DashboardShellModel::recordNavigation(const std::optional<NavigationDestination>& destination)
{
    if (!destination) {
        return;
    }
    const NavigationDestination* current = history_.current();
    const bool refiningSearch = destination->kind() == NavigationDestination::Kind::search && current != nullptr &&
                                current->kind() == NavigationDestination::Kind::search;
    history_.record(*destination, refiningSearch);
}

void DashboardShellModel::goBackInHistory()
{
    if (const NavigationDestination* previous = history_.stepBack()) {
        apply(NavigationDestination(*previous));
    }
}

void DashboardShellModel::apply(const NavigationDestination& destination)
{
    switch (destination.kind()) {
        case NavigationDestination::Kind::meetingDocument:
            exitSearchField();
            actions_.showMeetingDocument(*destination.meetingID());
            return;
        case NavigationDestination::Kind::search:
            if (state_.selectedTab() == DashboardTab::settings) {
                state_.closeSettings();
            }
            if (state_.selectedTab() != DashboardTab::meetings) {
                state_.setSelectedTab(DashboardTab::meetings);
            }
            setSearchFieldPresented(true);
            actions_.performSearch(destination.query());
            return;
        case NavigationDestination::Kind::meetingsHome:
            exitSearchField();
            actions_.showMeetingsHome();
            return;
        case NavigationDestination::Kind::meetingsLibrary:
            exitSearchField();
            actions_.showMeetingLibrary();
            return;
        case NavigationDestination::Kind::people:
            exitSearchField();
            actions_.showPeople();
            return;
        case NavigationDestination::Kind::settings:
            exitSearchField();
            state_.openSettings();
            return;
    }
}

void DashboardShellModel::performBack()
{
    if (!layout_.backRoute) {
        return;
    }
    switch (*layout_.backRoute) {
        case DashboardBackRoute::scheduledPreview: actions_.showMeetingsHome(); return;
        case DashboardBackRoute::searchResults:
            if (state_.meetingsNavigationState() != MeetingsNavigationState::browser()) {
                state_.setMeetingsNavigationState(MeetingsNavigationState::browser());
            }
            state_.setSelectedMeetingID(std::nullopt);
            state_.setSelectedMeetingRecord(std::nullopt);
            return;
        case DashboardBackRoute::activeRecording:
            if (history_.index() >= 1) {
                goBackInHistory();
            } else {
                actions_.showMeetingLibrary();
            }
            return;
    }
}

void DashboardShellModel::focusSearch()
{
    state_.closeSettings();
    if (state_.selectedTab() != DashboardTab::meetings) {
        state_.setSelectedTab(DashboardTab::meetings);
    }
    state_.setFocusSearchField(true);
}

void DashboardShellModel::exitSearchField()
{
    if (!state_.searchQuery().empty()) {
        actions_.clearSearch();
    }
    setSearchFieldPresented(false);
}

void DashboardShellModel::dismissSearchField() { setSearchFieldPresented(false); }

void DashboardShellModel::railAction(const QString& identifier)
{
    const auto leaveSearch = [this] {
        actions_.clearSearch();
        setSearchFieldPresented(false);
    };
    const auto selectTab = [this](DashboardTab tab) {
        if (state_.selectedTab() != tab) {
            state_.setSelectedTab(tab);
        }
    };
    if (identifier == QLatin1String("dashboard.activeRecordingButton")) {
        leaveSearch();
        actions_.showActiveMeetingDocumentIfNeeded();
    } else if (identifier == QLatin1String("dashboard.homeButton")) {
        leaveSearch();
        actions_.showMeetingsHome();
    } else if (identifier == QLatin1String("dashboard.meetingsButton")) {
        leaveSearch();
        actions_.showMeetingLibrary();
    } else if (identifier == QLatin1String("dashboard.speakersButton")) {
        leaveSearch();
        actions_.showPeople();
    } else if (identifier == QLatin1String("dashboard.searchButton")) {
        setSearchFieldPresented(true);
        // The field exists before it is asked to take focus.
        main_.post([self = QPointer<DashboardShellModel>(this), selectTab] {
            if (!self) {
                return;
            }
            self->state_.closeSettings();
            selectTab(DashboardTab::meetings);
            if (!self->state_.focusSearchField()) {
                self->state_.setFocusSearchField(true);
            }
        });
    } else if (identifier == QLatin1String("dashboard.templatesButton")) {
        leaveSearch();
        selectTab(DashboardTab::templates);
    } else if (identifier == QLatin1String("dashboard.importButton")) {
        leaveSearch();
        selectTab(DashboardTab::importAudio);
    } else if (identifier == QLatin1String("dashboard.settingsButton")) {
        state_.openSettings();
    }
}

}  // namespace tandrel
