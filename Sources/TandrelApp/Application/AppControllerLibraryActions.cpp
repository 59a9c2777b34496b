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
    const std::int64_t pageSize = appState_.dictationPageSize();
    std::vector<DictationRecord> page;
    try {
        page = dictationStore_.recentDictations(pageSize, static_cast<std::int64_t>(appState_.dictationRows().size()),
            appState_.dictationFromDate(), appState_.dictationToDate());
    } catch (...) {
        handleLibraryFailure(std::current_exception(), DatabaseFailureContext::read);
        return;
    }
    const auto pageLength = static_cast<std::int64_t>(page.size());
    appState_.modifyDictationRows([&](std::vector<DictationRecord>& rows) {
        rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    });
    appState_.setHasMoreDictations(pageLength >= pageSize);
    appState_.setDictationProjectionLimit(dictationProjectionLimitAfterPage(
        static_cast<std::int64_t>(appState_.dictationRows().size()), pageLength, pageSize));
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
