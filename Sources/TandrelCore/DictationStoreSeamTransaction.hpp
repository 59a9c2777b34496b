#pragma once

// Internal to the library store: the checked immediate transaction of the stop-job and outbox
// operations, which goes through the store's exec and autocommit seams, and the write pattern
// that verifies a repeated write instead of failing it.
#include <exception>
#include <type_traits>

#include "TandrelCore/DictationStore.hpp"

namespace tandrel {

template <typename Body>
auto DictationStore::withSeamImmediateTransaction(sqlite3* db, Body&& body) const -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    const int begun = transactionExecOverride ? transactionExecOverride(db, "BEGIN IMMEDIATE TRANSACTION")
                                              : sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK) {
        throw lastError(db);
    }
    if (!transactionIsOpen(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            body();
            commitSeamTransaction(db);
            return;
        } else {
            Result result = body();
            commitSeamTransaction(db);
            return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endFailedSeamTransaction(db, failure);
}

// Runs `body` in a checked transaction, then reaches `afterCommit`. When either fails with no
// transaction left open (asked of SQLite itself), `holdsResult()` decides: true means the library
// already holds exactly what the call would write, so the call succeeds without writing again.
template <typename Body, typename ReplayCheck>
void DictationStore::writeVerifyingReplay(sqlite3* db, MeetingStopJobSQLiteBoundary afterCommit, Body&& body,
                                          ReplayCheck&& holdsResult) const {
    try {
        withSeamImmediateTransaction(db, body);
        reachBoundary(afterCommit);
    } catch (...) {
        if (sqlite3_get_autocommit(db) == 0 || !holdsResult()) {
            throw;
        }
    }
}

}  // namespace tandrel
