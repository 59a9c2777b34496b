#include "TandrelCore/Database/DictationStoreMediaLifecycleStorage.hpp"
#include "TandrelCore/Database/DictationStoreTestHooks.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

void DictationStoreTestHooks::attach(DictationStore& store, const DictationStoreTestHooks* hooks) noexcept {
    store.testHooks_ = hooks;
}

int DictationStore::MediaLifecycleStorage::stepThroughSeam(sqlite3_stmt* statement) const {
    const DictationStoreTestHooks* hooks = store_.testHooks_;
    return hooks && hooks->sqliteStep ? hooks->sqliteStep(statement) : sqlite3_step(statement);
}

int DictationStore::MediaLifecycleStorage::readStep(SQLiteStatement& statement) const {
    const int result = stepThroughSeam(statement.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        throw stepError(result, statement.connection());
    }
    return result;
}

void DictationStore::MediaLifecycleStorage::writeStep(SQLiteStatement& statement) const {
    if (stepThroughSeam(statement.get()) != SQLITE_DONE) {
        throw lastError(statement.connection());
    }
}

void DictationStore::MediaLifecycleStorage::finishSingleRowRead(SQLiteStatement& statement,
                                                                std::string_view context) const {
    if (readStep(statement) == SQLITE_ROW) {
        throw unexpectedReadResult(context, "multiple rows");
    }
}

DictationStore::TransactionCalls DictationStore::MediaLifecycleStorage::seamTransactionCalls() const {
    const TransactionCalls& sqlite = TransactionCalls::sqlite();
    const DictationStoreTestHooks* hooks = store_.testHooks_;
    return {hooks && hooks->transactionExec ? hooks->transactionExec : sqlite.exec,
            hooks && hooks->transactionAutocommit ? hooks->transactionAutocommit : sqlite.isAutocommit};
}

void DictationStore::MediaLifecycleStorage::reachBoundary(MeetingStopJobSQLiteBoundary boundary) const {
    if (const DictationStoreTestHooks* hooks = store_.testHooks_; hooks && hooks->meetingStopJobBoundary) {
        hooks->meetingStopJobBoundary(boundary);
    }
}

std::int64_t DictationStore::MediaLifecycleStorage::currentStorageMilliseconds() const {
    return VoiceNoteStorageDate::milliseconds(store_.currentDate ? store_.currentDate() : currentSystemDate())
        .value_or(0);
}

}  // namespace tandrel
