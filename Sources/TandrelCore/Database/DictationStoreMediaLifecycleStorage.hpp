#pragma once

// Internal to the library store: the statements of the stop-job and media deletion outbox
// operations, on the caller's connection and transaction. Steps and transactions go through the
// store's test hooks when some are attached.
#include <sqlite3.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

// A view of one store for the length of one operation; holds nothing of its own.
class DictationStore::MediaLifecycleStorage {
public:
    explicit MediaLifecycleStorage(const DictationStore& store) : store_(store) {}

    struct StopJobRow;
    struct ValidatedCreation;
    using MeetingPaths = std::array<std::optional<std::string>, 3>;  // microphone, system audio, saved
    using ReceiptsByRole = std::map<MeetingStopMediaRole, MeetingStopMediaTargetReceipt>;

    int stepThroughSeam(sqlite3_stmt* statement) const;
    int readStep(SQLiteStatement& statement) const;
    void writeStep(SQLiteStatement& statement) const;
    void finishSingleRowRead(SQLiteStatement& statement, std::string_view context) const;
    // SQLite's transaction calls, or the test hooks that stand in for them.
    TransactionCalls seamTransactionCalls() const;
    template <typename Body>
    auto withSeamImmediateTransaction(sqlite3* db, Body&& body) const -> std::invoke_result_t<Body&>;
    template <typename Body, typename ReplayCheck>
    void writeVerifyingReplay(sqlite3* db, MeetingStopJobSQLiteBoundary afterCommit, Body&& body,
                              ReplayCheck&& holdsResult) const;
    void reachBoundary(MeetingStopJobSQLiteBoundary boundary) const;
    std::int64_t currentStorageMilliseconds() const;

    static void validateChunkTiming(const std::optional<MeetingStopChunkTiming>& timing, bool rolePresent);
    ValidatedCreation validateMeetingStopJobCreation(const MeetingStopJobCreation& creation) const;
    static ReceiptsByRole validateTargetReceipts(const std::vector<MeetingStopMediaTargetReceipt>& receipts);
    void insertMeetingStopJobMedia(const MeetingStopJobMediaSeed& seed, const std::string& jobID, sqlite3* db) const;
    void attachTargetReceipt(const MeetingStopMediaTargetReceipt& receipt, const std::string& jobID, sqlite3* db) const;
    MeetingStatus meetingStatusForStopJob(std::int64_t meetingID, sqlite3* db) const;
    std::vector<StopJobRow> meetingStopJobRows(std::string_view whereClause, const std::optional<std::string>& binding,
                                               sqlite3* db) const;
    std::vector<MeetingStopJobMedia> meetingStopJobMedia(const std::string& jobID, sqlite3* db) const;
    static std::optional<MeetingStopChunkTiming> makeChunkTiming(std::optional<std::int64_t> start,
                                                                 std::optional<std::int64_t> count,
                                                                 MeetingStopMediaRole role,
                                                                 const std::vector<MeetingStopJobMedia>& media);
    static MeetingStopJob makeMeetingStopJob(const StopJobRow& row, std::vector<MeetingStopJobMedia> media);
    bool stopJobExists(std::string_view sql, std::optional<std::int64_t> meetingID, sqlite3* db) const;
    void updateMeetingStopJobState(const std::string& jobID, const std::string& sessionID, std::int64_t meetingID,
                                   MeetingStopJobState from, MeetingStopJobState to, sqlite3* db) const;
    void writeStopCompletion(const MeetingStopCompletion& completion, sqlite3* db) const;

    std::optional<MeetingStopJob> loadMeetingStopJob(const std::string& jobID, sqlite3* db) const;
    std::string meetingManualNotesForStopCompletion(std::int64_t meetingID, sqlite3* db) const;
    MeetingPaths meetingMediaPaths(std::int64_t meetingID, sqlite3* db) const;
    bool exactPromotingJobExists(const MeetingStopJobCreation& creation, const ValidatedCreation& validated,
                                 sqlite3* db) const;
    bool exactReadyJobExists(const std::string& jobID, const std::string& sessionID, std::int64_t meetingID,
                             const ReceiptsByRole& receipts, sqlite3* db) const;
    bool exactReadyMeetingExists(const MeetingStopJob& job, const MeetingPaths& paths, sqlite3* db) const;
    bool exactCompletedJobExists(const std::string& jobID, const std::string& sessionID, std::int64_t meetingID,
                                 sqlite3* db) const;
    bool exactCompletedMeetingStopExists(const MeetingStopCompletion& completion, const std::string& jobID,
                                         const std::string& sessionID, std::int64_t startMilliseconds,
                                         std::int64_t endMilliseconds, sqlite3* db) const;

    static void bindClaimIdentity(const MeetingStopJobClaimToken& token, int startingAt, SQLiteStatement& statement);

    std::set<std::string> meetingRecoveryPathsToClear(std::int64_t id,
                                                      const std::optional<std::string>& provisionalSavedRecordingPath,
                                                      sqlite3* db) const;

    std::string validateDeletionIdentity(const MeetingMediaDeletionIdentity& identity) const;
    std::string validateDeletionAbsence(const MeetingMediaDeletionAbsence& absence) const;
    void acceptDeletionSnapshot(const MeetingMediaDeletionSnapshot& snapshot,
                                const std::set<std::string>& expectedPaths) const;
    std::set<std::string> expectedDeletionPaths(std::optional<std::int64_t> meetingID, sqlite3* db) const;
    void insertDeletionIdentity(const MeetingMediaDeletionIdentity& identity, const std::string& batchID,
                                std::int64_t nowMS, sqlite3* db) const;
    void insertDeletionAbsence(const MeetingMediaDeletionAbsence& absence, const std::string& batchID,
                               std::int64_t nowMS, sqlite3* db) const;
    bool meetingExists(std::int64_t meetingID, sqlite3* db) const;
    void deleteMeetingRow(std::int64_t id, sqlite3* db) const;
    std::set<std::string> meetingRowMediaPaths(sqlite3* db) const;
    std::set<std::string> meetingMediaDeletionLiveReferencePaths(sqlite3* db) const;
    std::vector<MeetingMediaDeletionOutboxEntry> deletionOutboxEntries(std::string_view whereClause,
                                                                       const std::optional<std::string>& binding,
                                                                       sqlite3* db) const;
    MeetingMediaDeletionOutboxEntry makeDeletionOutboxEntry(const SQLiteStatement& row) const;

private:
    const DictationStore& store_;
};

}  // namespace tandrel
