#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TandrelCore/Date.hpp"
#include "TandrelCore/DictationRecord.hpp"
#include "TandrelCore/DictationStoreMigration.hpp"
#include "TandrelCore/DictationStoreTransactionError.hpp"
#include "TandrelCore/MeetingRecord.hpp"
#include "TandrelCore/LibraryError.hpp"
#include "TandrelCore/MeetingStatus.hpp"

namespace tandrel {

// When a voice note was recorded.
struct VoiceNoteRecordingPeriod {
    Date startedAt;
    Date endedAt;
};

// The number of all meetings and of the meetings filed in each folder (folders without meetings
// have no entry).
struct MeetingCounts {
    std::int64_t total;
    std::map<std::int64_t, std::int64_t> byFolder;
    bool operator==(const MeetingCounts&) const = default;
};

enum class DictationStoreAccessMode {
    // The normal library store: creates the file and its directory, enables foreign keys and
    // write-ahead logging, registers the media path function.
    readWrite,
    // Another installation's library, opened only to be read by a meeting library import.
    readOnlyMeetingLibraryImport,
};

// The library store: the one object through which a process role reads and writes the library
// database. Thread-safe: every operation runs serially on the store's own queue (one connection,
// opened lazily and reused) and blocks its caller. A body passed to `withDatabase` must never call
// another operation of the same store; it composes the functions that take the connection instead.
class DictationStore {
public:
    struct DatabaseHealth {
        std::int32_t userVersion;
        bool integrityOK;
        std::int64_t integrityIssueCount;
        bool operator==(const DatabaseHealth&) const = default;
    };

    // Read-write store for "recorder.db" in the default support directory; moves a legacy
    // database there first.
    DictationStore();
    // A store for the given file, kept exactly as passed. Touches no file.
    explicit DictationStore(std::filesystem::path databaseURL,
                            DictationStoreAccessMode accessMode = DictationStoreAccessMode::readWrite);
    ~DictationStore();
    DictationStore(const DictationStore&) = delete;
    DictationStore& operator=(const DictationStore&) = delete;

    DictationStoreAccessMode accessMode() const noexcept { return accessMode_; }
    bool databaseExists() const;
    const std::filesystem::path& databasePath() const noexcept { return databaseURL_; }
    const std::filesystem::path& resolvedDatabaseURL() const noexcept { return databaseURL_; }

    // Runs `body(db)` on the store's queue with the open connection. When the body fails inside a
    // transaction, the transaction is rolled back (and the connection dropped if it cannot be);
    // the caller always receives the body's own error.
    template <typename Body>
    auto withDatabase(Body&& body) -> std::invoke_result_t<Body&, sqlite3*>;

    // Opens a new connection for the store's access mode; caches nothing.
    sqlite3* openDatabase() const;

    // Statement functions shared by every operation.
    static LibraryError lastError(sqlite3* db);
    static void bindText(std::string_view text, int index, sqlite3_stmt* statement);
    static void bindOptionalText(const std::optional<std::string>& text, int index, sqlite3_stmt* statement);
    static LibraryError stepError(int code, sqlite3* db);
    static LibraryError unexpectedReadResult(std::string_view context, std::string_view reason);
    static LibraryError invalidRequiredTextColumn();
    static std::string stringColumn(sqlite3_stmt* statement, int index);
    // Runs a statement or script with sqlite3_exec; fails with the connection's last error.
    static void execute(sqlite3* db, const std::string& sql);

    // Transactions. A checked transaction verifies the autocommit flag after its begin statement and
    // after its commit, rolls back on any failure and returns the body's result only after COMMIT.
    template <typename Body>
    static auto withCheckedTransaction(const char* beginSQL, sqlite3* db, Body&& body) -> std::invoke_result_t<Body&>;
    template <typename Body>
    static auto withImmediateTransaction(sqlite3* db, Body&& body) -> std::invoke_result_t<Body&> {
        return withCheckedTransaction("BEGIN IMMEDIATE TRANSACTION", db, std::forward<Body>(body));
    }
    template <typename Body>
    static auto withDeferredTransaction(sqlite3* db, Body&& body) -> std::invoke_result_t<Body&> {
        return withCheckedTransaction("BEGIN DEFERRED TRANSACTION", db, std::forward<Body>(body));
    }

    // Schema migrations.
    static constexpr std::int32_t latestSchemaVersion = 26;
    static const std::vector<DictationStoreMigration>& migrations();
    static void runMigrations(sqlite3* db);
    static std::int32_t userVersion(sqlite3* db);
    static std::set<std::string> tableColumns(const std::string& table, sqlite3* db);

    // Readiness: migrates, then proves the schema contract and the integrity of the file. A failure
    // closes the connection; keep a store whose preparation failed out of service.
    void prepareForUse();
    void migrateIfNeeded() { prepareForUse(); }
    // The schema version and SQLite's full integrity check, without migrating.
    DatabaseHealth databaseHealth();
    static void validateSchema(sqlite3* db);
    static void requireQuickCheck(sqlite3* db);
    static void requireForeignKeyCheck(sqlite3* db);

    // Media paths. The comparison key makes every spelling of one file's path equal (case, Unicode
    // composition and width, "." and "..", links in the parent, the "/private" prefix).
    static std::string meetingMediaPathComparisonKey(std::string_view path);
    std::string cleanupReferenceIdentityPath(std::string_view path) const;
    static bool isCanonicalAbsolutePath(std::string_view path);
    // Media paths the library still references, so that no clean-up deletes a file it needs.
    std::set<std::string> referencedMeetingMediaPaths();
    static std::set<std::string> referencedMeetingMediaPaths(sqlite3* db);

    // Termination support: status writes that apply only while the meeting is "processing", and a
    // full write-ahead-log checkpoint.
    bool updateMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status);
    bool restoreMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status);
    void checkpointForApplicationTermination();

    // The number of maximal runs of characters that are not white space (Unicode White_Space),
    // each user-perceived character taken whole.
    static std::int64_t countWords(std::string_view text);

    // The clock of the times the store reads itself (today's date for the dictation streaks).
    DateClock currentDate = currentSystemDate;

    // Dictations. Lists are newest first by row id; one damaged row fails the whole read.
    std::int64_t insertDictation(std::string_view text, double durationSeconds, std::string_view appContext,
                                 std::string_view source, Date startedAt, Date endedAt);
    // Attaches (or replaces) the trace of a computer-use run.
    void insertComputerUseTrace(std::int64_t dictationID, std::string_view finalStatus, std::string_view finalMessage,
                                const std::vector<ComputerUseTraceEvent>& events);
    // Both date bounds are inclusive ISO 8601 texts.
    std::vector<DictationRecord> recentDictations(std::int64_t limit, std::int64_t offset,
                                                  const std::optional<std::string>& fromDate = std::nullopt,
                                                  const std::optional<std::string>& toDate = std::nullopt);
    static std::vector<DictationRecord> recentDictations(std::int64_t limit, std::int64_t offset,
                                                         const std::optional<std::string>& fromDate,
                                                         const std::optional<std::string>& toDate, sqlite3* db);
    std::optional<DictationRecord> dictation(std::int64_t id);
    std::int64_t dictationCount();
    // Text, application context, final message or stored steps containing `query` (ASCII letters
    // match in either case).
    std::vector<DictationRecord> searchDictations(std::string_view query, std::int64_t limit);
    static std::vector<DictationRecord> searchDictations(std::string_view query, std::int64_t limit, sqlite3* db);
    void deleteDictation(std::int64_t id);
    void clearDictations();
    DictationStats dictationStats();
    DictationStats dictationStats(sqlite3* db) const;
    // (current, longest) runs of consecutive local days with a dictation; `now` decides today.
    static std::pair<std::int64_t, std::int64_t> computeStreak(const std::vector<Date>& days, Date now);

    // Voice-note recovery receipts: a voice note reaches the library exactly once per recovery key.
    // Inserting again with the committed digest answers the committed dictation id and writes nothing.
    std::int64_t insertRecoveredVoiceNote(std::string_view recoveryKey, std::string_view payloadSHA256,
                                          std::string_view text, double durationSeconds,
                                          VoiceNoteRecordingPeriod recordingPeriod);
    // The digest committed for `recoveryKey` (UUID text), absent when none.
    std::optional<std::string> committedVoiceNoteRecoveryPayloadSHA256(std::string_view recoveryKey);

    // Meeting folders. Names are free text; deleting a folder unfiles its meetings.
    std::int64_t createFolder(std::string_view name);
    void renameFolder(std::int64_t id, std::string_view name);
    void deleteFolder(std::int64_t id);
    std::vector<MeetingFolder> listFolders();
    static std::vector<MeetingFolder> listFolders(sqlite3* db);
    // Files the meeting into `folderID`, or into no folder when absent.
    void moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID);
    MeetingCounts meetingCounts();
    static MeetingCounts meetingCounts(sqlite3* db);

    // Live transcript checkpoints: the lines of a meeting in progress, kept so that a crash loses nothing.
    void appendLiveTranscriptCheckpoints(std::int64_t meetingID, const std::vector<LiveTranscriptCheckpointEntry>& entries);
    // "[label] speaker: text" lines ordered by start time, absent when the meeting has none.
    std::optional<std::string> liveTranscriptCheckpointText(std::int64_t meetingID);
    // Completes a stale live meeting from its checkpoints; false when it has none.
    bool recoverLiveMeetingFromTranscriptCheckpoints(std::int64_t id);

private:
    sqlite3* connection();
    void closeCachedConnection();
    void recoverConnectionAfterFailedBody(sqlite3* db);
    static void commitCheckedTransaction(sqlite3* db);
    [[noreturn]] static void endFailedCheckedTransaction(sqlite3* db, std::exception_ptr failure);
    bool writeMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status);
    // Runs `body` inside a plain "BEGIN TRANSACTION", committing on success and rolling back on failure.
    static void withPlainTransaction(sqlite3* db, const std::function<void()>& body);
    static std::string manualNotesForMeeting(std::int64_t id, sqlite3* db);
    static void deleteLiveTranscriptCheckpoints(std::int64_t meetingID, sqlite3* db);
    static std::optional<std::string> liveTranscriptCheckpointText(std::int64_t meetingID, sqlite3* db);

    const std::filesystem::path databaseURL_;
    const DictationStoreAccessMode accessMode_;
    std::mutex queue_;
    sqlite3* cachedConnection_ = nullptr;
};

template <typename Body>
auto DictationStore::withDatabase(Body&& body) -> std::invoke_result_t<Body&, sqlite3*> {
    std::lock_guard<std::mutex> onQueue(queue_);
    sqlite3* db = connection();
    try {
        return body(db);
    } catch (...) {
        recoverConnectionAfterFailedBody(db);
        throw;
    }
}

template <typename Body>
auto DictationStore::withCheckedTransaction(const char* beginSQL, sqlite3* db, Body&& body)
    -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    if (sqlite3_exec(db, beginSQL, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw lastError(db);
    }
    if (sqlite3_get_autocommit(db) != 0) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            body();
            commitCheckedTransaction(db);
            return;
        } else {
            Result result = body();
            commitCheckedTransaction(db);
            return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endFailedCheckedTransaction(db, failure);
}

}  // namespace tandrel
