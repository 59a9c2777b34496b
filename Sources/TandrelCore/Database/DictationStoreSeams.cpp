#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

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

DictationStore::TransactionCalls DictationStore::seamTransactionCalls() const {
    const TransactionCalls& sqlite = TransactionCalls::sqlite();
    return {transactionExecOverride ? transactionExecOverride : sqlite.exec,
            transactionAutocommitOverride ? transactionAutocommitOverride : sqlite.isAutocommit};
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
