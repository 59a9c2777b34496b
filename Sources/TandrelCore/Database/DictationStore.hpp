#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Concurrency/RunOn.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/LibraryRecords/DictationRecord.hpp"
#include "TandrelCore/Database/DictationStoreMigration.hpp"
#include "TandrelCore/Database/DictationStoreTransactionError.hpp"
#include "TandrelCore/LibraryRecords/ActiveSpeakerEventRecord.hpp"
#include "TandrelCore/LibraryRecords/LiveTranscriptCheckpointEntry.hpp"
#include "TandrelCore/LibraryRecords/MeetingFolder.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingSource.hpp"
#include "TandrelCore/LibraryRecords/MeetingSpeakerDisplaySummary.hpp"
#include "TandrelCore/LibraryRecords/MeetingSpeakerRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingStats.hpp"
#include "TandrelCore/LibraryRecords/SpeakerMeetingAudioLink.hpp"
#include "TandrelCore/LibraryRecords/SpeakerPersonSummary.hpp"
#include "TandrelCore/LibraryRecords/SpeakerProfileRecord.hpp"
#include "TandrelCore/LibraryRecords/SpeakerProfileSummary.hpp"
#include "TandrelCore/LibraryRecords/SpeakerSampleRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingRetranscription.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"
#include "TandrelCore/LibraryRecords/LibraryReadProjection.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingLibraryImportRecords.hpp"
#include "TandrelCore/LibraryRecords/MeetingStatus.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopLifecycleRecords.hpp"

namespace tandrel {

// When a voice note was recorded.
struct VoiceNoteRecordingPeriod {
    Date startedAt;
    Date endedAt;
};

// What a meeting write stores of a finished meeting (the status, manual notes, folder, source,
// cleaned transcript and creation time are not among them).
struct MeetingWriteValues {
    std::string title;
    std::optional<std::string> calendarEventID;
    Date startTime;
    Date endTime;
    std::string rawTranscript;
    std::string formattedNotes;
    std::optional<std::string> micAudioPath;
    std::optional<std::string> systemAudioPath;
    std::optional<std::string> savedRecordingPath;
    std::optional<std::string> selectedTemplateID;
    std::optional<std::string> selectedTemplateName;
    std::optional<MeetingTemplateKind> selectedTemplateKind;
    std::optional<std::string> selectedTemplatePrompt;
};

// The number of all meetings and of the meetings filed in each folder (folders without meetings
// have no entry).
struct MeetingCounts {
    std::int64_t total;
    std::map<std::int64_t, std::int64_t> byFolder;
    bool operator==(const MeetingCounts&) const = default;
};
class SQLiteStatement;
struct DictationStoreTestHooks;

enum class DictationStoreAccessMode {
    // The normal library store: creates the file and its directory, enables foreign keys and
    // write-ahead logging, registers the media path function.
    readWrite,
    // A library opened only to be read: another installation's by a meeting library import, or one
    // that a read command of the command-line tool reads without creating or changing anything.
    readOnlyMeetingLibraryImport,
};

// The library store: the one object through which a process role reads and writes the library
// database. Thread-safe: every operation runs serially on the store's own serial queue (one
// connection, opened lazily and reused) and blocks its caller until it is done. The blocking form
// suits the command-line tool, start-up steps that must finish first and work off the main thread;
// the main thread reads the last published snapshot or awaits `run` instead, so that a long query
// never stalls the window (the tray menu and the dictation list do; some library actions still
// block). A body passed to `withDatabase` never calls another operation of the same store (it
// composes the functions that take the connection instead): such a call fails with
// DictationStoreError::reentrantOperation.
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

    // Runs `body(db)` on the store's queue with the open connection and blocks until it is done.
    // When the body fails inside a transaction, the transaction is rolled back (and the connection
    // dropped if it cannot be); the caller always receives the body's own error.
    template <typename Body>
    auto withDatabase(Body&& body) -> std::invoke_result_t<Body&, sqlite3*>;

    // Awaited from a task: runs `body(db)` on the store's queue as withDatabase does, without
    // blocking the awaiting task's thread; the task resumes on its own executor with the result or
    // the error.
    template <typename Body>
    Task<std::invoke_result_t<Body&, sqlite3*>> run(Body body);

    // Opens a new connection for the store's access mode; caches nothing.
    sqlite3* openDatabase() const;

    // Statement functions shared by every operation.
    static LibraryError lastError(sqlite3* db);
    // Text that is not UTF-8 is refused with DictationStoreError::invalidText; nothing is bound.
    static void bindText(std::string_view text, int index, sqlite3_stmt* statement);
    static void bindOptionalText(const std::optional<std::string>& text, int index, sqlite3_stmt* statement);
    static LibraryError stepError(int code, sqlite3* db);
    static LibraryError unexpectedReadResult(std::string_view context, std::string_view reason);
    static LibraryError invalidRequiredTextColumn();
    // Required text: NULL or a value that is not text fails with invalidRequiredTextColumn(). Text
    // that is not UTF-8 is returned with U+FFFD for each ill-formed sequence, and logged.
    static std::string stringColumn(sqlite3_stmt* statement, int index);
    // Runs a statement or script with sqlite3_exec; fails with the connection's last error.
    static void execute(sqlite3* db, const std::string& sql);

    // Transactions. A checked transaction verifies the autocommit flag after its begin statement and
    // after its commit, rolls back on any failure and returns the body's result only after COMMIT.
    // It reaches SQLite through two calls that the store's test hooks can stand in for.
    struct TransactionCalls {
        std::function<int(sqlite3*, const char*)> exec;  // sqlite3_exec of BEGIN, COMMIT and ROLLBACK
        std::function<bool(sqlite3*)> isAutocommit;
        static const TransactionCalls& sqlite();
    };
    template <typename Body>
    static auto withCheckedTransaction(const char* beginSQL, sqlite3* db, Body&& body,
                                       const TransactionCalls& calls = TransactionCalls::sqlite())
        -> std::invoke_result_t<Body&>;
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
    // Runs the migrations above the file's version, up to `throughVersion` (a smaller one builds the
    // library of an older release, as the upgrade tests need).
    static void runMigrations(sqlite3* db, std::int32_t throughVersion = latestSchemaVersion);
    static std::int32_t userVersion(sqlite3* db);
    static std::set<std::string> tableColumns(const std::string& table, sqlite3* db);
    // The type ("table", "index", "trigger", "view") of the named schema object, absent when none.
    static std::optional<std::string> schemaObjectType(const std::string& name, sqlite3* db);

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
    // composition and width, "." and "..", symbolic links in the parent as the file system resolves
    // them). The clean-up identity path is the standardised absolute path, letters kept: the path
    // the file side opens.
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

    // The clock of the times the store reads or stamps itself (today for the dictation streaks, the
    // stamps of the stop-job and outbox rows).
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

    // Meeting writes. `retiredMedia` is the deletion evidence of the media files the write gives up,
    // recorded in the same transaction (the empty snapshot records nothing).
    // A meeting that was never live: stored completed, with empty manual notes, in no folder.
    std::int64_t insertMeeting(const MeetingWriteValues& values, MeetingSource source,
                               const MeetingMediaDeletionSnapshot& retiredMedia);
    // The row of a meeting that starts recording (status "recording", empty transcript), with the
    // calendar snapshot it was recorded for; an invalid snapshot writes nothing.
    std::int64_t createLiveMeeting(std::string_view title, const std::optional<std::string>& calendarEventID,
                                   Date startTime, const std::optional<std::string>& selectedTemplateID,
                                   const std::optional<std::string>& selectedTemplateName,
                                   std::optional<MeetingTemplateKind> selectedTemplateKind,
                                   const std::optional<std::string>& selectedTemplatePrompt,
                                   const std::optional<MeetingCalendarContextSnapshot>& calendarContext);
    // Turns a (live) meeting into a completed one and drops its live checkpoints.
    void completeLiveMeeting(std::int64_t id, const MeetingWriteValues& values,
                             const MeetingMediaDeletionSnapshot& retiredMedia);
    // Deletions of meetings without media to account for; a meeting with media paths needs the
    // evidence forms (deleteMeeting and clearMeetings with a snapshot).
    void deleteMeeting(std::int64_t id);
    void clearMeetings();

    // Meeting reads. A row whose structure is damaged (a missing required text, an unknown status)
    // fails the whole read; text that is not UTF-8 is read with U+FFFD in its place.
    std::optional<MeetingRecord> meeting(std::int64_t id);
    static std::optional<MeetingRecord> meeting(std::int64_t id, sqlite3* db);
    std::optional<MeetingRecord> meetingByCalendarEventID(std::string_view calendarEventID);
    // Newest row first; without a limit every row after `offset`.
    std::vector<MeetingRecord> recentMeetings(std::optional<std::int64_t> limit = std::nullopt,
                                              std::optional<std::int64_t> folderID = std::nullopt,
                                              std::int64_t offset = 0);
    static std::vector<MeetingRecord> recentMeetings(std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> folderID, std::int64_t offset,
                                                     sqlite3* db);
    // Title, transcripts, notes or manual notes containing `query` (ASCII letters in either case).
    std::vector<MeetingRecord> searchMeetings(std::string_view query, std::int64_t limit);
    static std::vector<MeetingRecord> searchMeetings(std::string_view query, std::int64_t limit, sqlite3* db);
    // Meetings still recording or processing that no unfinished stop job will complete.
    std::vector<MeetingRecord> staleLiveMeetings();
    static std::vector<MeetingRecord> staleLiveMeetings(sqlite3* db);
    // Note-only meetings with no words, no text but white space and no media path, newest first:
    // the ones start-up discards. One statement over the ids, so no other row is read into memory.
    static std::vector<std::int64_t> emptyNoteOnlyMeetingIDs(sqlite3* db);
    // Totals over completed and note-only meetings.
    MeetingStats meetingStats();
    static MeetingStats meetingStats(sqlite3* db);

    // Meeting updates of one aspect. Those marked "required" fail with meetingNotFound when the row is
    // gone; the others succeed without change.
    void updateMeeting(std::int64_t id, std::string_view title, std::string_view formattedNotes);
    void updateMeetingNotes(std::int64_t id, std::string_view formattedNotes);                      // required
    void updateMeetingTitle(std::int64_t id, std::string_view title);
    void updateMeetingManualNotes(std::int64_t id, std::string_view manualNotes);                   // required
    void updateCleanedTranscript(std::int64_t id, const std::optional<std::string>& cleanedTranscript);  // required
    void updateMeetingSavedRecordingPath(std::int64_t id, const std::optional<std::string>& path);  // required
    void updateMeetingSummary(std::int64_t id, std::string_view title, std::string_view formattedNotes,
                              const MeetingTemplateSelection& selectedTemplate);
    void updateMeetingSummaryPreservingTitle(std::int64_t id, std::string_view formattedNotes,
                                             const MeetingTemplateSelection& selectedTemplate);
    void updateMeetingStatus(std::int64_t id, MeetingStatus status);  // required
    // Frees the calendar occurrence of a failed or note-only meeting, so the event can be recorded
    // again; a meeting that records, processes or was completed keeps it. True when freed.
    bool releaseMeetingCalendarOccurrence(std::int64_t id);
    // Replaces the transcript, clears the cleaned one and drops the live checkpoints.
    void updateMeetingTranscript(std::int64_t id, std::string_view rawTranscript);  // required
    void updateMeetingTranscriptAndSummary(std::int64_t id, std::string_view rawTranscript,
                                           std::string_view formattedNotes,
                                           const MeetingTemplateSelection& selectedTemplate);  // required

    // Stores a re-transcription against the transcript in the library at the moment of writing:
    // under the write lock, `transformTranscript(snapshot, candidate)` returns the pair (transcript to
    // store, result); its failure abandons the write. It runs on the store's queue and must not call
    // the store. Returns the callback's result after the commit.
    template <typename Transform>
    auto updateMeetingRetranscription(std::int64_t id, const MeetingRetranscriptionWrite& write,
                                      Transform&& transformTranscript);

    // A meeting's stored word count: the words of its transcript plus those of its manual notes.
    // Fails when the sum does not fit the 32-bit column.
    static std::int32_t meetingWordCount(std::string_view transcript, std::string_view manualNotes);

    // Calendar context snapshots.
    //
    // At most one snapshot per meeting. Writes are validated against `MeetingCalendarContextLimits`
    // and refused whole; reads are strict: a stored row that is malformed or out of bounds fails the
    // whole read with `invalidRequiredTextColumn`, never skipped. The public reads run in one
    // deferred transaction.

    // The meeting's snapshot, absent when it has none. An id below 1 is `invalidMeetingID`.
    std::optional<MeetingCalendarContextSnapshot> meetingCalendarContext(std::int64_t meetingID);
    // The snapshots of up to 500 meetings (counted before duplicates go), keyed by the meetings that
    // have one. An empty list reads nothing.
    std::map<std::int64_t, MeetingCalendarContextSnapshot> meetingCalendarContexts(
        const std::vector<std::int64_t>& meetingIDs);
    // The reads above inside the caller's transaction. The bulk loader requires 1 to 500 ids.
    static std::optional<MeetingCalendarContextSnapshot> loadMeetingCalendarContext(std::int64_t meetingID,
                                                                                    sqlite3* db);
    static std::map<std::int64_t, MeetingCalendarContextSnapshot> loadMeetingCalendarContexts(
        const std::vector<std::int64_t>& meetingIDs, sqlite3* db);
    // Inside the caller's write transaction (which must roll back on failure): stores the snapshot of
    // a meeting that has none yet. Fails with `invalidMeetingID` or `invalidContext` before writing.
    static void insertMeetingCalendarContext(const MeetingCalendarContextSnapshot& context, std::int64_t meetingID,
                                             sqlite3* db);
    // Fails with `MeetingCalendarPersistenceError::Case::invalidContext` at the first broken limit.
    static void validateMeetingCalendarContext(const MeetingCalendarContextSnapshot& context);

    // Speaker profiles and people.
    //
    // Every profile but the owner's holds an alias ordinal that the store assigns from a counter in
    // the library: unique, only growing, never handed out twice, even after deletion or merge.

    // Inserts or rewrites the profile in one immediate transaction, keeping its creation time and its
    // ordinal (the record's own `aliasOrdinal` is ignored); an owner profile loses its ordinal.
    void upsertSpeakerProfile(const SpeakerProfileRecord& profile);
    // Most recently written first.
    std::vector<SpeakerProfileRecord> speakerProfiles();
    // An absent name unnames the profile. An unknown id changes nothing.
    void renameSpeakerProfile(std::string_view id, const std::optional<std::string>& name, std::string_view source);
    // Replace a meeting's rows whole (the records' own meeting ids are not used); on failure the
    // meeting keeps what it had.
    void replaceMeetingSpeakers(std::int64_t meetingID, const std::vector<MeetingSpeakerRecord>& speakers);
    // Ordered by cluster key, byte by byte.
    std::vector<MeetingSpeakerRecord> meetingSpeakers(std::int64_t meetingID);
    // Relabels and relinks (absent: unlinks) one speaker; an unknown speaker changes nothing.
    void setMeetingSpeakerDisplay(std::int64_t meetingID, std::string_view clusterKey, std::string_view displayLabel,
                                  const std::optional<std::string>& profileID);
    void replaceActiveSpeakerEvents(std::int64_t meetingID, const std::vector<ActiveSpeakerEventRecord>& events);
    // Ordered by event index.
    std::vector<ActiveSpeakerEventRecord> activeSpeakerEvents(std::int64_t meetingID);
    // Stores both texts exactly as given (absent clears the cleaned one); `meetingNotFound` without a row.
    void rewriteMeetingTranscripts(std::int64_t id, std::string_view rawTranscript,
                                   const std::optional<std::string>& cleanedTranscript);

    // Voice samples: at most one per profile; the store keeps rows only, never the clip files.
    void upsertSpeakerSample(const SpeakerSampleRecord& sample);
    std::optional<SpeakerSampleRecord> speakerSample(std::string_view profileID);
    std::vector<SpeakerSampleRecord> speakerSamples();
    void deleteSpeakerSample(std::string_view profileID);
    static std::vector<std::string> speakerSampleProfileIDs(sqlite3* db);
    // The meetings the profile spoke in, longest speech first, then newest meeting id.
    std::vector<SpeakerMeetingAudioLink> speakerMeetingAudioLinks(std::string_view profileID);
    // Folds `absorbedID` into `survivor` (already merged by the caller) in one immediate transaction:
    // relinks its speakers, rewrites the survivor, and deletes the absorbed sample and profile.
    // Refused without a change when the two ids are equal.
    void mergeSpeakerProfiles(std::string_view absorbedID, const SpeakerProfileRecord& survivor);

    // The people view. A profile that is neither the owner's nor named is listed only when it spoke
    // for at least this long over all its meetings.
    static constexpr double peopleVisibilityFloorSeconds = 5;
    // The owner first, then the most recently updated, then by id.
    std::vector<SpeakerProfileSummary> speakerProfileSummaries();
    // The owner first, then people heard before those never heard, by latest meeting, name (ignoring
    // case) and id; each person's meetings newest first. Three statements in one deferred transaction.
    std::vector<SpeakerPersonSummary> speakerPeople();
    static std::vector<SpeakerPersonSummary> speakerPeople(sqlite3* db);
    // Ordered by cluster key.
    std::vector<MeetingSpeakerDisplaySummary> meetingSpeakerDisplaySummaries(std::int64_t meetingID);
    // Keyed by the meetings that have speakers, in one statement whatever the number of ids.
    std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> meetingSpeakerDisplaySummaries(
        const std::vector<std::int64_t>& meetingIDs);
    static std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> meetingSpeakerDisplaySummaries(
        const std::vector<std::int64_t>& meetingIDs, sqlite3* db);
    // Stores the label exactly as passed; an unknown speaker changes nothing.
    void setMeetingSpeakerDisplayLabel(std::int64_t meetingID, std::string_view clusterKey,
                                       std::string_view displayLabel);
    // Erase voice identities: the profile rows, their samples and the embeddings meeting speakers keep;
    // the speakers keep their labels. The alias counter and all files stay.
    void deleteSpeakerProfile(std::string_view id);
    void deleteAllSpeakerProfiles();

    // Meeting library import.
    //
    // Completed meetings of another installation's library are copied one way, exactly once each:
    // the destination keeps one receipt per source installation and meeting, never replaced. Reads
    // of a source need a store opened `readOnlyMeetingLibraryImport`; the destination operations
    // need a writable store.

    // Every completed source meeting with an id above the mark, ascending, with its calendar
    // snapshot, from one snapshot of the source. One undecodable or invalid meeting fails the read.
    std::vector<MeetingLibraryImportCandidate> completedMeetingsForLibraryImport(std::int64_t afterSourceMeetingID);
    // The receipt of the identity's source meeting, carrying the digest stored with it.
    std::optional<MeetingLibraryImportReceipt> meetingLibraryImportReceipt(const MeetingLibraryImportIdentity& identity);
    // Stores a baseline receipt for each identity without one; returns how many were stored.
    std::int64_t recordMeetingLibraryImportBaselines(const std::vector<MeetingLibraryImportIdentity>& identities);
    // Stores the meeting (with `savedRecordingPath`, the copy in this installation), its calendar
    // snapshot and its receipt together, or records it as a duplicate of the meeting that has its
    // calendar event, or reports the receipt it already has.
    MeetingLibraryImportResult commitMeetingLibraryImport(const MeetingLibraryImportCandidate& candidate,
                                                          const MeetingLibraryImportIdentity& identity,
                                                          const std::optional<std::string>& savedRecordingPath);
    // Fail with `invalidCandidate` / `invalidIdentity` unless storable.
    static void validateMeetingLibraryImportCandidate(const MeetingLibraryImportCandidate& candidate,
                                                      const std::optional<std::string>& savedRecordingPath);
    static void validateMeetingLibrarySourceInstanceID(std::string_view sourceInstanceID);
    static void validateMeetingLibraryImportIdentity(const MeetingLibraryImportIdentity& identity);
    // The readiness error of a source without the tables and columns the candidate read needs; the
    // calendar tables are optional as a pair (false without either).
    static void validateMeetingLibraryImportSource(sqlite3* db);
    static bool meetingLibraryImportSourceHasCalendarContext(sqlite3* db);

    // Library read projections.
    //
    // One store call and one deferred transaction each: every part of a projection describes the
    // same committed state, even while other connections write.

    // The library window's state. More than 500 distinct listed, found and selected meetings fail
    // with `MeetingCalendarPersistenceError::Case::tooManyMeetingIDs`.
    LibraryReadProjection loadLibraryReadProjection(const LibraryReadProjectionRequest& request);
    MeetingSearchProjection loadMeetingSearchProjection(std::string_view query, std::int64_t limit);

    // Stop jobs and the media deletion outbox.
    //
    // Every write is one "BEGIN IMMEDIATE" transaction. The stop-job writes that a recovery may repeat
    // after an earlier run committed check whether the library already holds their result and then
    // succeed without writing again. Times passed in (`now`, `after`) are used as given; the times the
    // store stamps itself come from `currentDate`.

    // The life of one stop: create (promoting), ready, save decision, then one completion.
    void createMeetingStopJob(const MeetingStopJobCreation& creation);
    void markMeetingStopJobReady(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID,
                                 const std::vector<MeetingStopMediaTargetReceipt>& targetReceipts);
    void setMeetingStopJobSaveDecision(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID,
                                       MeetingStopSaveDecision decision);
    void completeLiveMeetingFromStopJob(const MeetingStopCompletion& completion);
    // Completes a ready job whose decision is discard and clears the meeting's references to its files.
    void completeMeetingStopJobAndReleasePaths(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID);
    std::optional<MeetingStopJob> meetingStopJob(const UUID& jobID);
    // Jobs not yet completed, oldest first.
    std::vector<MeetingStopJob> unfinishedMeetingStopJobs();
    bool hasUnfinishedMeetingStopJobs();
    bool hasUnfinishedMeetingStopJob(std::int64_t meetingID);
    // A completed job whose files nothing in the library refers to any more; else a content error.
    MeetingStopJob completedMeetingStopJobForCleanup(const UUID& jobID);
    // Inside the caller's transaction: deletes the completed jobs (of one meeting) with their media rows.
    void deleteCompletedMeetingStopJobs(std::optional<std::int64_t> meetingID, sqlite3* db) const;

    // Recovery claims: a claim is a row state with an owner, an attempt and an expiry; every later
    // operation presents the token and is refused unless the row still shows exactly that live claim.
    std::vector<UUID> meetingStopRecoveryCandidateIDs();
    // The earliest expiry of a claim still live at `after`.
    std::optional<Date> earliestMeetingStopRecoveryClaimExpiry(Date after);
    // No value when the job is not claimable (unknown, promoting, completed, or claimed and live).
    std::optional<ClaimedMeetingStopJob> claimMeetingStopJob(const UUID& jobID, std::string_view owner, Date now,
                                                             double leaseDurationSeconds);
    void renewMeetingStopJobClaim(const MeetingStopJobClaimToken& token, Date now, double leaseDurationSeconds);
    void releaseMeetingStopJobClaim(const MeetingStopJobClaimToken& token, Date now);
    void setMeetingStopJobSaveDecision(const MeetingStopJobClaimToken& token, MeetingStopSaveDecision decision, Date now);
    void completeRecoveredMeetingStopJob(const MeetingStopCompletion& completion, const MeetingStopJobClaimToken& claim,
                                         Date now);

    // Failed live meetings: the meeting becomes failed with what the stop could save, and the files it
    // gives up become deletion evidence in the same transaction. One left without any recording
    // carries `failedMeetingWithoutAudioNote` as its notes when it has none.
    static constexpr std::string_view failedMeetingWithoutAudioNote =
        "No audio was recorded for this meeting, so there is nothing to transcribe.";
    void preserveFailedLiveMeeting(std::int64_t id, std::optional<Date> endTime,
                                   const std::optional<std::string>& rawTranscript,
                                   const std::optional<std::string>& micAudioPath,
                                   const std::optional<std::string>& systemAudioPath,
                                   const std::optional<std::string>& savedRecordingPath,
                                   const MeetingMediaDeletionSnapshot& retiredMedia);
    void clearMeetingRecoveryMediaPaths(std::int64_t id, const std::optional<std::string>& provisionalSavedRecordingPath,
                                        const MeetingMediaDeletionSnapshot& mediaDeletion);
    // Inside the caller's transaction: records the snapshot against its own canonical paths.
    void enqueueRetiredMeetingMedia(const MeetingMediaDeletionSnapshot& snapshot, sqlite3* db) const;

    // The media deletion outbox. Paths sets hold canonical paths (`cleanupReferenceIdentityPath`).
    std::set<std::string> meetingMediaDeletionPaths(std::int64_t meetingID);
    std::set<std::string> allMeetingMediaDeletionPaths();
    std::set<std::string> pendingMeetingMediaDeletionPaths();
    void deleteMeeting(std::int64_t id, const MeetingMediaDeletionSnapshot& mediaDeletion);
    void clearMeetings(const MeetingMediaDeletionSnapshot& mediaDeletion);
    // Claims the oldest claimable entry that is not among `passedOver` (a drain's entries that had
    // to wait, so that one waiting entry does not hold up those behind it). Entries that cannot be
    // decoded are skipped and logged.
    std::optional<MeetingMediaDeletionOutboxEntry> claimMeetingMediaDeletion(std::string_view owner, Date now,
                                                                             double leaseDurationSeconds,
                                                                             const std::set<UUID>& passedOver = {});
    using MeetingMediaDeletionOperation =
        std::function<MeetingMediaDeletionResolution(const MeetingMediaDeletionOutboxEntry&)>;
    // Resolves a claimed entry (true), or hands it back to pending when its path is externally
    // protected or still named by a meeting or stop-job row (false); a later claim takes it up again.
    // `operation` runs at most once, inside the resolving transaction.
    bool resolveClaimedMeetingMediaDeletion(const UUID& entryID, std::string_view owner, std::int64_t attemptCount,
                                            const std::set<std::string>& externallyProtectedPaths, Date now,
                                            const MeetingMediaDeletionOperation& operation);
    std::vector<MeetingMediaDeletionOutboxEntry> meetingMediaDeletionOutboxEntries();
    // Inside the caller's transaction: records the snapshot's evidence, which must cover exactly
    // `expectedPaths`.
    void enqueueDeletionEvidence(const MeetingMediaDeletionSnapshot& snapshot,
                                 const std::set<std::string>& expectedPaths, sqlite3* db) const;

    // Rules of stop-job content, shared with the file side.
    static std::optional<Date> storageDate(std::int64_t milliseconds);
    static bool isBoundedClaimOwner(std::string_view owner);
    static bool isBoundedStopContextValue(std::string_view value);
    static bool stopSaveDecisionIsValid(MeetingRecordingSavePolicy policy, MeetingStopSaveDecision decision);
    static bool stopCompletionRecordingPathIsValid(MeetingStopSaveDecision decision,
                                                   const std::vector<MeetingStopJobMedia>& media,
                                                   const std::optional<std::string>& savedRecordingPath);
    // "Meeting media deletion outbox is invalid.": a corrupt outbox row, a refused argument or a lost claim.
    static LibraryError deletionOutboxCorruptionError();

private:
    // Library records, inside the caller's transaction: the speaker profile upsert with the alias
    // ordinal lookup and allocation behind it, and the destination side of the meeting library import.
    struct ExistingSpeakerProfileAlias {
        std::optional<std::int64_t> aliasOrdinal;
    };
    static void upsertSpeakerProfile(const SpeakerProfileRecord& profile, sqlite3* db);
    static std::optional<ExistingSpeakerProfileAlias> existingSpeakerProfileAlias(std::string_view id, sqlite3* db);
    static std::int64_t allocateSpeakerProfileAliasOrdinal(sqlite3* db);
    void requireMeetingLibraryImportDestination() const;
    static std::optional<MeetingLibraryImportReceipt> meetingLibraryImportReceipt(std::string_view sourceInstanceID,
                                                                                  std::int64_t sourceMeetingID,
                                                                                  sqlite3* db);
    static void insertMeetingLibraryImportReceipt(const MeetingLibraryImportIdentity& identity,
                                                  MeetingLibraryImportReceiptOutcome outcome,
                                                  std::optional<std::int64_t> destinationMeetingID, sqlite3* db);
    static std::optional<std::int64_t> meetingID(std::string_view calendarEventID, sqlite3* db);
    static std::int64_t insertMeetingLibraryImportCandidate(const MeetingLibraryImportCandidate& candidate,
                                                            const std::optional<std::string>& savedRecordingPath,
                                                            sqlite3* db);

    sqlite3* connection();
    void closeCachedConnection();
    // On the queue: `body` with the connection, which a failure inside a transaction recovers.
    template <typename Body>
    auto onQueue(Body& body) -> std::invoke_result_t<Body&, sqlite3*>;
    void recoverConnectionAfterFailedBody(sqlite3* db);
    static void commitCheckedTransaction(sqlite3* db, const TransactionCalls& calls);
    [[noreturn]] static void endFailedCheckedTransaction(sqlite3* db, std::exception_ptr failure,
                                                         const TransactionCalls& calls);
    bool writeMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status);
    // Sets the status (only when the row is in `requiredCurrentStatus`, if given); callers read
    // sqlite3_changes for the outcome.
    static void writeMeetingStatus(std::int64_t id, MeetingStatus status,
                                   std::optional<MeetingStatus> requiredCurrentStatus, sqlite3* db);
    // Runs `body` inside a plain "BEGIN TRANSACTION", committing on success and rolling back on failure.
    static void withPlainTransaction(sqlite3* db, const std::function<void()>& body);
    static std::string manualNotesForMeeting(std::int64_t id, sqlite3* db);
    static void deleteLiveTranscriptCheckpoints(std::int64_t meetingID, sqlite3* db);
    static std::optional<std::string> liveTranscriptCheckpointText(std::int64_t meetingID, sqlite3* db);
    using RetranscriptionTransform =
        std::function<std::string(const MeetingRetranscriptionWriteSnapshot&, const std::string&)>;
    void writeMeetingRetranscription(std::int64_t id, const MeetingRetranscriptionWrite& write,
                                     const RetranscriptionTransform& transformTranscript);

    // The stop-job and deletion-outbox statements over the caller's connection and transaction,
    // reaching SQLite through the test hooks when attached (DictationStoreMediaLifecycleStorage.hpp).
    class MediaLifecycleStorage;
    friend struct DictationStoreTestHooks;
    const DictationStoreTestHooks* testHooks_ = nullptr;

    const std::filesystem::path databaseURL_;
    const DictationStoreAccessMode accessMode_;
    sqlite3* cachedConnection_ = nullptr;
    // Last: destroyed first, after the queued operations ran.
    SerialQueue queue_{"com.pavik.tandrel.library-store"};
};

template <typename Body>
auto DictationStore::withDatabase(Body&& body) -> std::invoke_result_t<Body&, sqlite3*> {
    using Result = std::invoke_result_t<Body&, sqlite3*>;
    // Waiting for itself would hang the store for good.
    if (queue_.isCurrent()) {
        throw DictationStoreError::reentrantOperation();
    }
    return queue_.sync([&]() -> Result { return onQueue(body); });
}

template <typename Body>
Task<std::invoke_result_t<Body&, sqlite3*>> DictationStore::run(Body body) {
    co_return co_await runOn(queue_, [this, &body] { return onQueue(body); });
}

template <typename Body>
auto DictationStore::onQueue(Body& body) -> std::invoke_result_t<Body&, sqlite3*> {
    sqlite3* db = connection();
    try {
        return body(db);
    } catch (...) {
        recoverConnectionAfterFailedBody(db);
        throw;
    }
}

template <typename Transform>
auto DictationStore::updateMeetingRetranscription(std::int64_t id, const MeetingRetranscriptionWrite& write,
                                                  Transform&& transformTranscript) {
    using Outcome =
        std::invoke_result_t<Transform&, const MeetingRetranscriptionWriteSnapshot&, const std::string&>;
    std::optional<typename Outcome::second_type> result;
    writeMeetingRetranscription(
        id, write, [&](const MeetingRetranscriptionWriteSnapshot& snapshot, const std::string& candidate) {
            auto [transcript, callerResult] = transformTranscript(snapshot, candidate);
            result.emplace(std::move(callerResult));
            return std::move(transcript);
        });
    return std::move(*result);
}

template <typename Body>
auto DictationStore::withCheckedTransaction(const char* beginSQL, sqlite3* db, Body&& body,
                                            const TransactionCalls& calls) -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    if (calls.exec(db, beginSQL) != SQLITE_OK) {
        throw lastError(db);
    }
    if (calls.isAutocommit(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            body();
            commitCheckedTransaction(db, calls);
            return;
        } else {
            Result result = body();
            commitCheckedTransaction(db, calls);
            return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endFailedCheckedTransaction(db, failure, calls);
}

}  // namespace tandrel
