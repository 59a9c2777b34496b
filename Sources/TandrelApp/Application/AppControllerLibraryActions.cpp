#include <algorithm>
#include <chrono>
#include <exception>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

bool AppController::refuseLibraryMutationWhileTerminating() const
{
    if (!appState_.isTerminationAdmissionSealed()) {
        return false;
    }
    Log::app().publicNotice("library_mutation_blocked_during_termination");
    return true;
}

bool AppController::writeLibrary(const std::function<void()>& write)
{
    try {
        write();
        return true;
    } catch (...) {
        Log::app().publicError("store_write_failed");
        handleLibraryFailure(std::current_exception(), DatabaseFailureContext::write);
        return false;
    }
}

void AppController::clearDictationHistory()
{
    if (refuseLibraryMutationWhileTerminating()) {
        return;
    }
    if (requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        writeLibrary([this] { dictationStore_.clearDictations(); });
    }
    // The tray menu lists recent dictations: it must drop them too.
    if (statusBar_) {
        statusBar_->rebuildMenu();
        statusBar_->updateMenuBarTitle();
    }
    syncAppState();
}

void AppController::moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID)
{
    if (refuseLibraryMutationWhileTerminating()) {
        return;
    }
    if (requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        writeLibrary([&] { dictationStore_.moveMeeting(id, folderID); });
    }
    syncAppState();
}

void AppController::deleteDictation(std::int64_t id)
{
    if (refuseLibraryMutationWhileTerminating()) {
        return;
    }
    if (requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        writeLibrary([&] { dictationStore_.deleteDictation(id); });
    }
    syncAppState();
}

void AppController::createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID)
{
    if (refuseLibraryMutationWhileTerminating() || !requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    std::int64_t folderID = 0;
    if (!writeLibrary([&] { folderID = dictationStore_.createFolder(name); })) {
        return;
    }
    if (requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        writeLibrary([&] { dictationStore_.moveMeeting(meetingID, folderID); });
    }
    syncAppState();
}

std::int64_t AppController::dictationProjectionLimitAfterPage(
    std::int64_t rowCount, std::int64_t pageLength, std::int64_t pageSize)
{
    // One row beyond a complete list keeps the next snapshot from offering another page.
    const bool hasMore = pageLength >= pageSize;
    return std::max(pageSize, hasMore ? rowCount : rowCount + 1);
}

void AppController::loadMoreDictations()
{
    if (!appState_.hasMoreDictations() || !appState_.dictationProjectionLimit()
        || !requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    // A snapshot read for the old length must not overwrite the rows about to be appended.
    if (databaseReads_) {
        databaseReads_->snapshots.supersede();
    }
    // Once quitting has sealed admission no page is read: the window is about to close.
    appState_.libraryProviderTasks().start(appendDictationPage(weakFactory_.weakPtr(), dictationStore_,
                                                               dictationListEnd(appState_.dictationRows()),
                                                               appState_.dictationPageSize(),
                                                               appState_.dictationFromDate(), appState_.dictationToDate()));
}

AppController::DictationListEnd AppController::dictationListEnd(const std::vector<DictationRecord>& rows)
{
    return {rows.size(), rows.empty() ? std::nullopt : std::optional(rows.back().id)};
}

Task<void> AppController::appendDictationPage(WeakPtr<AppController> weak, DictationStore& store, DictationListEnd listEnd,
                                              std::int64_t pageSize, std::optional<std::string> fromDate,
                                              std::optional<std::string> toDate)
{
    const auto offset = static_cast<std::int64_t>(listEnd.rowCount);
    std::vector<DictationRecord> page;
    std::exception_ptr failure;
    try {
        page = co_await store.run([&](sqlite3* db) {
            return DictationStore::recentDictations(pageSize, offset, fromDate, toDate, db);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    AppController* const self = weak.get();
    if (self == nullptr) {
        co_return;
    }
    if (failure) {
        self->handleLibraryFailure(failure, DatabaseFailureContext::read);
        co_return;
    }
    AppState& state = self->appState_;
    // Another page or a refresh changed the list meanwhile: this page no longer follows it.
    if (dictationListEnd(state.dictationRows()) != listEnd) {
        co_return;
    }
    const auto pageLength = static_cast<std::int64_t>(page.size());
    state.modifyDictationRows([&](std::vector<DictationRecord>& rows) {
        rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    });
    state.setHasMoreDictations(pageLength >= pageSize);
    state.setDictationProjectionLimit(dictationProjectionLimitAfterPage(
        static_cast<std::int64_t>(state.dictationRows().size()), pageLength, pageSize));
}

void AppController::filterDictations(std::optional<Date> from, std::optional<Date> to)
{
    appState_.setDictationFromDate(from ? std::optional<std::string>(iso8601Text(*from)) : std::nullopt);
    // The upper bound is inclusive in the store: the day after the chosen one covers all of it.
    appState_.setDictationToDate(
        to ? std::optional<std::string>(iso8601Text(*to + std::chrono::hours(24))) : std::nullopt);
    appState_.setDictationProjectionLimit(std::nullopt);
    syncAppState();
}

void AppController::clearDictationFilter()
{
    appState_.setDictationFromDate(std::nullopt);
    appState_.setDictationToDate(std::nullopt);
    appState_.setDictationProjectionLimit(std::nullopt);
    syncAppState();
}

}  // namespace tandrel
