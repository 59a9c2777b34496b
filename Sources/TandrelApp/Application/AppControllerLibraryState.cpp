// The library's availability as the controller publishes it, and the state sync through which
// every view receives the library: settings at once, library content only as whole snapshots.
#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>

#include "Concurrency/TaskCancellation.hpp"
#include "Concurrency/Yield.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

namespace {

std::string trimmedQuery(const std::string& text)
{
    const char* space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

bool AppController::requireDatabaseAvailable(DatabaseActionBoundary boundary)
{
    if (appState_.databaseAvailability().isAvailable()) {
        return true;
    }
    Log::app().publicNotice("database_action_blocked", {LogPublicField::constant("boundary", logToken(boundary))});
    return false;
}

void AppController::transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason)
{
    if (appState_.databaseAvailability() == DatabaseAvailabilityState::unavailable(reason) && !hasStarted_) {
        return;
    }
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.startup.invalidate();
    reads.search.closeDatabaseBoundary();
    reads.snapshots.invalidate();
    if (libraryImports_) {
        libraryImports_->cancelForDatabaseOutage();
    }
    appState_.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(reason));
    appState_.setDatabasePreparationInFlight(false);
    if (meetingStopRecovery_) {
        meetingStopRecovery_->cancelDeferredDatabaseWritesForOutage();
    }
    if (meetingRecording_) {
        meetingRecording_->cancelDeferredDatabaseWritesForOutage();
    }
    if (hasStarted_ || appState_.operationalBootstrapInProgress()) {
        hasStarted_ = false;
        appState_.setOperationalBootstrapInProgress(false);
        if (startupDependencies_.databaseLifecycle.stopOperationalEntryServices) {
            startupDependencies_.databaseLifecycle.stopOperationalEntryServices(*this);
        } else {
            stopOperationalEntryServicesAfterDatabaseFailure();
        }
    }
    Log::app().publicError("database_became_unavailable");
    presentDatabaseRecovery();
}

void AppController::stopOperationalEntryServicesAfterDatabaseFailure()
{
    // The entry services this build runs; the tray item itself stays.
    dataDidChangeObserver_.reset();
    if (localAPI_) {
        localAPI_->withdrawLibrary();
    }
    stopObservingDevelopmentMeetingCompletions();
    if (meetingDetection_) {
        meetingDetection_->stopForLibraryOutage();
    }
    // A recording meeting goes on through the outage; a start that captured nothing is cancelled.
    if (meetingRecording_) {
        meetingRecording_->suspendForDatabaseOutage();
    }
    // A started dictation stops the normal way and keeps its audio; anything else is cancelled.
    if (dictation_) {
        dictation_->stopForDatabaseOutage();
        dictation_->syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::configChange));
    }
}

LocalAPIBridge& AppController::localAPI()
{
    if (!localAPI_) {
        localAPI_ = std::make_unique<LocalAPIBridge>(*this, mainExecutor_);
    }
    return *localAPI_;
}

void AppController::presentDatabaseRecovery()
{
    if (startupDependencies_.databaseLifecycle.presentRecovery) {
        const WeakPtr<AppController> weak = weakFactory_.weakPtr();
        startupDependencies_.databaseLifecycle.presentRecovery(appState_, [weak] {
            if (AppController* const self = weak.get()) {
                self->attemptDatabaseStartup();
            }
        });
        return;
    }
    recovery_.show();
}

void AppController::handleLibraryFailure(std::exception_ptr error, DatabaseFailureContext context)
{
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, context)) {
        transitionDatabaseUnavailable(*reason);
    }
}

std::optional<AppDatabaseSnapshotInput> AppController::currentSnapshotInput() const
{
    return AppDatabaseSnapshotInput::capture(appState_, config_);
}

void AppController::refreshNonDatabaseAppState()
{
    appState_.setConfig(config_);
    appState_.publishChatGPTCredentialState(*chatGPTAuth_);
    std::set<std::string> hidden(config_.hiddenCalendarEventIDs.begin(), config_.hiddenCalendarEventIDs.end());
    if (hidden != appState_.hiddenCalendarEventIDs()) {
        appState_.setHiddenCalendarEventIDs(hidden);
    }
}

void AppController::syncAppState()
{
    refreshNonDatabaseAppState();
    if (appState_.databaseAvailability().isAvailable()) {
        (void)databaseReads().snapshots.requestRefresh(*currentSnapshotInput());
    }
}

void AppController::refreshUI()
{
    if (statusBar_) {
        statusBar_->refresh();
    }
    refreshIndicatorVisibility();
    syncAppState();
}

void AppController::publishAppDatabaseSnapshot(const AppDatabaseSnapshot& snapshot, const AppDatabaseSnapshotInput& input)
{
    // The first folders seed the saved order, quietly: this is no settings change.
    if (input.folderOrder.empty() && config_.folderOrder.empty() && !snapshot.folders.empty()) {
        AppConfig seeded = config_;
        for (const MeetingFolder& folder : snapshot.folders) {
            seeded.folderOrder.push_back(folder.id);
        }
        try {
            configStore_.save(seeded);
            config_ = seeded;
            appState_.setConfig(config_);
        } catch (const Error&) {
            // Tried again with the next snapshot that meets the same conditions.
        }
    }
    snapshot.publish(appState_);
    appState_.setDictationProjectionLimit(input.dictationLimit);
}

Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> AppController::waitForFreshAppDatabaseSnapshot(bool respectingCancellation)
{
    refreshNonDatabaseAppState();
    while (true) {
        if (!appState_.databaseAvailability().isAvailable() || (respectingCancellation && isCancelled())) {
            co_return std::nullopt;
        }
        AppDatabaseSnapshotCoordinator& snapshots = databaseReads().snapshots;
        const AppDatabaseSnapshotRefreshTicket ticket = snapshots.requestRefresh(*currentSnapshotInput());
        const AppDatabaseSnapshotRefreshOutcome outcome = co_await ticket.wait();
        if (outcome != AppDatabaseSnapshotRefreshOutcome::superseded) {
            co_return outcome;
        }
        co_await snapshots.drain();
        if (!appState_.databaseAvailability().isAvailable() || (respectingCancellation && isCancelled())) {
            co_return std::nullopt;
        }
        if (snapshots.currentPublicationSatisfies(ticket, *currentSnapshotInput())) {
            co_return AppDatabaseSnapshotRefreshOutcome::published;
        }
        co_await yield();
    }
}

std::optional<MeetingRecord> AppController::meeting(std::int64_t id)
{
    for (const MeetingRecord& row : appState_.meetingRows()) {
        if (row.id == id) {
            return row;
        }
    }
    if (const auto& selected = appState_.selectedMeetingRecord(); selected && selected->id == id) {
        return selected;
    }
    if (!appState_.databaseAvailability().isAvailable()) {
        return std::nullopt;
    }
    try {
        return dictationStore_.meeting(id);
    } catch (...) {
        handleLibraryFailure(std::current_exception(), DatabaseFailureContext::read);
        return std::nullopt;
    }
}

std::vector<DictationRecord> AppController::recentDictations() const
{
    // The last published snapshot, newest first: building the tray menu never waits for the library.
    const auto& rows = appState_.dictationRows();
    return std::vector<DictationRecord>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows.size(), 10)));
}

void AppController::clearSearch()
{
    if (appState_.searchQuery().empty() && appState_.searchResultDictations().empty() &&
        appState_.searchResultMeetings().empty() && appState_.searchResultParticipantLabelsByID().empty() &&
        !appState_.searchHighlightIndex()) {
        return;
    }
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.snapshots.supersede();
    reads.search.cancel();
    appState_.setSearchQuery("");
    appState_.setSearchHighlightIndex(std::nullopt);
    appState_.setSearchResultDictations({});
    appState_.setSearchResultMeetings({});
    appState_.setSearchResultParticipantLabelsByID({});
}

void AppController::performSearch(const std::string& query)
{
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.snapshots.supersede();
    reads.search.cancel();
    const std::string trimmed = trimmedQuery(query);
    appState_.setSearchQuery(trimmed);
    appState_.setSearchHighlightIndex(std::nullopt);
    if (trimmed.empty()) {
        appState_.setSearchResultDictations({});
        appState_.setSearchResultMeetings({});
        appState_.setSearchResultParticipantLabelsByID({});
        return;
    }
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    reads.search.schedule(
        trimmed,
        [weak, trimmed](std::vector<DictationRecord> dictations, std::vector<MeetingRecord> meetings,
                        std::map<std::int64_t, std::vector<std::string>> labels) {
            AppController* const self = weak.get();
            if (self == nullptr || self->appState_.searchQuery() != trimmed) {
                return;  // an answer for an older query
            }
            AppState& state = self->appState_;
            state.setSearchResultDictations(dictations);
            state.setSearchResultMeetings(meetings);
            state.setSearchResultParticipantLabelsByID(labels);
        },
        [weak](std::exception_ptr error) {
            if (AppController* const self = weak.get()) {
                self->handleLibraryFailure(error, DatabaseFailureContext::read);
            }
        });
}

}  // namespace tandrel

namespace tandrel {

std::int64_t AppController::searchResultCount() const
{
    return static_cast<std::int64_t>(appState_.searchResultMeetings().size() + appState_.searchResultDictations().size());
}

bool AppController::moveSearchHighlight(std::int64_t offset)
{
    const std::int64_t count = searchResultCount();
    if (count == 0) {
        return false;
    }
    const auto& highlight = appState_.searchHighlightIndex();
    if (!highlight) {
        appState_.setSearchHighlightIndex(offset > 0 ? 0 : count - 1);
    } else {
        appState_.setSearchHighlightIndex(std::clamp<std::int64_t>(*highlight + offset, 0, count - 1));
    }
    return true;
}

bool AppController::openHighlightedSearchResult()
{
    const auto& highlight = appState_.searchHighlightIndex();
    if (!highlight || *highlight < 0) {
        return false;
    }
    const auto meetings = static_cast<std::int64_t>(appState_.searchResultMeetings().size());
    if (*highlight < meetings) {
        showMeetingDocument(appState_.searchResultMeetings()[static_cast<std::size_t>(*highlight)].id);
        return true;
    }
    const std::int64_t k = *highlight - meetings;
    const auto& dictations = appState_.searchResultDictations();
    if (k >= static_cast<std::int64_t>(dictations.size())) {
        return false;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(dictations[static_cast<std::size_t>(k)].rawText));
    return true;
}

}  // namespace tandrel
