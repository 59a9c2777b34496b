#pragma once

// Internal to the library store: the checked immediate transaction of the stop-job and outbox
// operations, which goes through the exec and autocommit test hooks when attached, and the write pattern
// that verifies a repeated write instead of failing it.
#include <utility>
#include <type_traits>

#include "TandrelCore/Database/DictationStoreMediaLifecycleStorage.hpp"

namespace tandrel {

template <typename Body>
auto DictationStore::MediaLifecycleStorage::withSeamImmediateTransaction(sqlite3* db, Body&& body) const
    -> std::invoke_result_t<Body&> {
    return withCheckedTransaction("BEGIN IMMEDIATE TRANSACTION", db, std::forward<Body>(body), seamTransactionCalls());
}

// Runs `body` in a checked transaction, then reaches `afterCommit`. When either fails with no
// transaction left open (asked of SQLite itself), `holdsResult()` decides: true means the library
// already holds exactly what the call would write, so the call succeeds without writing again.
template <typename Body, typename ReplayCheck>
void DictationStore::MediaLifecycleStorage::writeVerifyingReplay(sqlite3* db, MeetingStopJobSQLiteBoundary afterCommit,
                                                                 Body&& body, ReplayCheck&& holdsResult) const {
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
