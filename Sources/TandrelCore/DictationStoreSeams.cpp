#include "TandrelCore/DictationStore.hpp"
#include "TandrelCore/SQLiteStatement.hpp"
#include "TandrelCore/VoiceNoteStorageDate.hpp"

namespace tandrel {

int DictationStore::stepThroughSeam(sqlite3_stmt* statement) const {
    return sqliteStepOverride ? sqliteStepOverride(statement) : sqlite3_step(statement);
}

int DictationStore::readStep(SQLiteStatement& statement) const {
    const int result = stepThroughSeam(statement.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        throw stepError(result, statement.connection());
    }
    return result;
}

void DictationStore::writeStep(SQLiteStatement& statement) const {
    if (stepThroughSeam(statement.get()) != SQLITE_DONE) {
        throw lastError(statement.connection());
    }
}

void DictationStore::finishSingleRowRead(SQLiteStatement& statement, std::string_view context) const {
    if (readStep(statement) == SQLITE_ROW) {
        throw unexpectedReadResult(context, "multiple rows");
    }
}

bool DictationStore::transactionIsOpen(sqlite3* db) const {
    const bool autocommit = transactionAutocommitOverride ? transactionAutocommitOverride(db)
                                                          : sqlite3_get_autocommit(db) != 0;
    return !autocommit;
}

void DictationStore::commitSeamTransaction(sqlite3* db) const {
    const int committed = transactionExecOverride ? transactionExecOverride(db, "COMMIT")
                                                  : sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (committed != SQLITE_OK) {
        throw lastError(db);
    }
    if (transactionIsOpen(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
}

void DictationStore::endFailedSeamTransaction(sqlite3* db, std::exception_ptr failure) const {
    if (!transactionIsOpen(db)) {
        std::rethrow_exception(failure);
    }
    const int rolledBack = transactionExecOverride ? transactionExecOverride(db, "ROLLBACK")
                                                   : sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (rolledBack != SQLITE_OK || transactionIsOpen(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
    std::rethrow_exception(failure);
}

void DictationStore::reachBoundary(MeetingStopJobSQLiteBoundary boundary) const {
    if (meetingStopJobBoundaryHook) {
        meetingStopJobBoundaryHook(boundary);
    }
}

std::int64_t DictationStore::currentStorageMilliseconds() const {
    return VoiceNoteStorageDate::milliseconds(currentDate ? currentDate() : currentSystemDate()).value_or(0);
}

}  // namespace tandrel
