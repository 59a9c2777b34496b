#include <gtest/gtest.h>

#include <cmath>

#include "LibraryRecords/CalendarContextSamples.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/LibraryRecords/MeetingLibraryImportError.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using ImportCase = MeetingLibraryImportError::Case;
using Result = MeetingLibraryImportResult;

#define EXPECT_IMPORT_ERROR(statement, expected)              \
    try {                                                     \
        statement;                                            \
        ADD_FAILURE() << "no error from " #statement;         \
    } catch (const MeetingLibraryImportError& error) {        \
        EXPECT_EQ(error.errorCase(), expected);               \
    }

const std::string kDigest(64, 'a');

MeetingLibraryImportIdentity identity(std::int64_t sourceMeetingID, const std::string& instance = "other-mac") {
    return {instance, sourceMeetingID, kDigest};
}

MeetingLibraryImportCandidate candidate(std::int64_t sourceMeetingID,
                                        std::optional<std::string> calendarEventID = std::nullopt) {
    return {sourceMeetingID, "Imported", std::move(calendarEventID), "2025-01-02T03:04:05Z", "2025-01-02T04:00:00Z",
            3355.0, "2025-01-02 04:00:01", "one  two\nthree", "# Notes", "four", std::nullopt, "Standup",
            MeetingTemplateKind::builtin, std::nullopt, MeetingSource::meeting, std::nullopt,
            "/source/recordings/a.m4a", std::nullopt};
}

class MeetingLibraryImport : public ::testing::Test {
protected:
    void SetUp() override {
        source_.prepareForUse();
        destination_.prepareForUse();
    }

    void runOnSource(const std::string& sql) {
        source_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }
    void runOnDestination(const std::string& sql) {
        destination_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }
    long long destinationCount(const std::string& sql) {
        return destination_.withDatabase([&](sqlite3* db) { return testing::queryInt(db, sql); });
    }
    std::vector<MeetingLibraryImportCandidate> readSource(std::int64_t after = 0) {
        DictationStore reader(directory_ / "source.db", DictationStoreAccessMode::readOnlyMeetingLibraryImport);
        return reader.completedMeetingsForLibraryImport(after);
    }
    void addSourceMeeting(std::int64_t id, const std::string& status = "completed", const std::string& columns = "",
                          const std::string& values = "") {
        runOnSource("INSERT INTO meetings (id, title, start_time, raw_transcript, formatted_notes, meeting_status" +
                    columns + ") VALUES (" + std::to_string(id) + ", 'M" + std::to_string(id) +
                    "', '2025-01-01T00:00:00Z', 'raw', 'notes', '" + status + "'" + values + ")");
    }

    testing::TemporaryDirectory directory_;
    DictationStore source_{directory_ / "source.db"};
    DictationStore destination_{directory_ / "recorder.db"};
};

TEST_F(MeetingLibraryImport, ReadsOnlyCompletedMeetingsAfterTheMarkWithTheirCalendarContext) {
    addSourceMeeting(1, "completed", ", duration_seconds, saved_recording_path, selected_template_kind, source",
                     ", NULL, '../outside/key.pem', 'custom', 'audio_import'");
    addSourceMeeting(2, "note_only");
    addSourceMeeting(3, "failed");
    addSourceMeeting(4, "completed", ", duration_seconds", ", 12");
    source_.withDatabase([](sqlite3* db) {
        DictationStore::withImmediateTransaction(
            db, [&] { DictationStore::insertMeetingCalendarContext(testing::fullCalendarContext(), 4, db); });
    });

    const auto candidates = readSource();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].sourceMeetingID, 1);
    EXPECT_EQ(candidates[0].durationSeconds, std::nullopt);
    EXPECT_EQ(candidates[0].savedRecordingPath, "../outside/key.pem");  // kept as read, never opened here
    EXPECT_EQ(candidates[0].selectedTemplateKind, MeetingTemplateKind::custom);
    EXPECT_EQ(candidates[0].source, MeetingSource::audioImport);
    EXPECT_EQ(candidates[0].calendarContext, std::nullopt);
    EXPECT_EQ(candidates[1].durationSeconds, 12.0);
    EXPECT_EQ(candidates[1].calendarContext, testing::fullCalendarContext());
    EXPECT_EQ(readSource(1).size(), 1u);
    EXPECT_IMPORT_ERROR(readSource(-1), ImportCase::invalidCandidate);
}

TEST_F(MeetingLibraryImport, StoresAreUsedOnlyInTheirRole) {
    EXPECT_IMPORT_ERROR(source_.completedMeetingsForLibraryImport(0), ImportCase::sourceRequiresReadOnlyStore);
    DictationStore reader(directory_ / "source.db", DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    EXPECT_IMPORT_ERROR(reader.meetingLibraryImportReceipt(identity(1)), ImportCase::destinationRequiresWritableStore);
    EXPECT_IMPORT_ERROR(reader.recordMeetingLibraryImportBaselines({}), ImportCase::destinationRequiresWritableStore);
    EXPECT_IMPORT_ERROR(reader.commitMeetingLibraryImport(candidate(1), identity(1), std::nullopt),
                        ImportCase::destinationRequiresWritableStore);
}

TEST_F(MeetingLibraryImport, DamagedSourceRowsFailTheWholeRead) {
    const struct {
        const char* name;
        const char* columns;
        const char* values;
    } cases[] = {
        {"negative duration", ", duration_seconds", ", -1"},
        {"infinite duration", ", duration_seconds", ", 9e999"},
        {"duration as text", ", duration_seconds", ", 'long'"},
        {"unknown source", ", source", ", 'elsewhere'"},
        {"unknown template kind", ", selected_template_kind", ", 'Builtin'"},
    };
    std::int64_t id = 10;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        runOnSource("DELETE FROM meetings");
        addSourceMeeting(1);
        addSourceMeeting(id++, "completed", test.columns, test.values);
        try {
            readSource();
            ADD_FAILURE() << "the damaged row was read";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
        }
    }
    runOnSource("DELETE FROM meetings");
    addSourceMeeting(1, "completed", ", manual_notes", ", 'a' || char(0) || 'b'");
    EXPECT_IMPORT_ERROR(readSource(), ImportCase::invalidCandidate);
}

TEST_F(MeetingLibraryImport, SourcesMustHaveTheTablesAndColumnsTheReadNeeds) {
    const std::string allColumns =
        "id INTEGER PRIMARY KEY, title, calendar_event_id, start_time, end_time, duration_seconds, raw_transcript, "
        "formatted_notes, saved_recording_path, meeting_status, manual_notes, selected_template_id, "
        "selected_template_name, selected_template_kind, selected_template_prompt, source";
    const struct {
        const char* name;
        std::string schema;
        std::string expected;
    } cases[] = {
        {"no meetings table", "CREATE VIEW meetings AS SELECT 1", "The database is missing required table meetings."},
        {"two columns missing", "CREATE TABLE meetings (" + allColumns + ")",
         "The database is missing required column meetings.cleaned_transcript."},
        {"only participants", "CREATE TABLE meetings (" + allColumns + ", cleaned_transcript, created_at); "
                              "CREATE TABLE meeting_calendar_participants (meeting_id)",
         "The database is missing required table meeting_calendar_context."},
        {"incomplete participants",
         "CREATE TABLE meetings (" + allColumns + ", cleaned_transcript, created_at); "
         "CREATE TABLE meeting_calendar_context (meeting_id, event_identifier, calendar_item_identifier, "
         "external_identifier, scheduled_start_time, scheduled_end_time, is_all_day, time_zone_identifier, "
         "calendar_identifier, calendar_title, calendar_color_hex, calendar_type, source_identifier, source_title, "
         "source_type, is_subscribed, is_immutable, location, meeting_url, occurrence_date, is_detached, "
         "has_recurrence_rules, event_status, availability); "
         "CREATE TABLE meeting_calendar_participants (meeting_id, participant_index)",
         "The database is missing required column meeting_calendar_participants.display_name."},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto file = directory_ / ("foreign-" + std::to_string(index++) + ".db");
        testing::exec(testing::openConnection(file).get(), test.schema);
        DictationStore reader(file, DictationStoreAccessMode::readOnlyMeetingLibraryImport);
        try {
            reader.completedMeetingsForLibraryImport(0);
            ADD_FAILURE() << "the source was accepted";
        } catch (const DictationStoreReadinessError& error) {
            EXPECT_EQ(error.description(), test.expected);
        }
    }

    const auto bare = directory_ / "bare.db";
    testing::exec(testing::openConnection(bare).get(),
                  "CREATE TABLE meetings (" + allColumns + ", cleaned_transcript, created_at); "
                  "INSERT INTO meetings (id, title, start_time, raw_transcript, formatted_notes, manual_notes, "
                  "meeting_status, source, created_at) VALUES (5, 't', 's', 'r', 'f', 'm', 'completed', 'meeting', 'c')");
    DictationStore reader(bare, DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    const auto candidates = reader.completedMeetingsForLibraryImport(0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].calendarContext, std::nullopt);
}

TEST_F(MeetingLibraryImport, CommittingTheSameCandidateTwiceImportsItOnce) {
    auto withContext = candidate(7);
    withContext.calendarContext = testing::fullCalendarContext();
    const Result first = destination_.commitMeetingLibraryImport(withContext, identity(7), "/copies/a.m4a");
    ASSERT_TRUE(std::holds_alternative<Result::Imported>(first.value));
    const std::int64_t meetingID = std::get<Result::Imported>(first.value).meetingID;

    const Result second = destination_.commitMeetingLibraryImport(withContext, identity(7), "/copies/a.m4a");
    EXPECT_EQ(second, (Result{Result::AlreadyProcessed{
                          {identity(7), MeetingLibraryImportReceiptOutcome::imported, meetingID}}}));
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meetings"), 1);

    const auto meeting = destination_.meeting(meetingID);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->wordCount, 4);
    EXPECT_EQ(meeting->savedRecordingPath, "/copies/a.m4a");
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->createdAt, "2025-01-02 04:00:01");
    EXPECT_EQ(meeting->micAudioPath, std::nullopt);
    EXPECT_EQ(destination_.meetingCalendarContext(meetingID), testing::fullCalendarContext());

    // A receipt outlives its meeting, so the meeting is not imported again.
    runOnDestination("DELETE FROM meetings");
    const Result third = destination_.commitMeetingLibraryImport(withContext, identity(7), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Result::AlreadyProcessed>(third.value));
}

TEST_F(MeetingLibraryImport, ADuplicateCalendarEventIsRecordedWithoutCopying) {
    const Result first = destination_.commitMeetingLibraryImport(candidate(1, "event-9"), identity(1), std::nullopt);
    const std::int64_t existing = std::get<Result::Imported>(first.value).meetingID;
    EXPECT_EQ(destination_.meeting(existing)->savedRecordingPath, std::nullopt);

    const Result duplicate = destination_.commitMeetingLibraryImport(candidate(2, "event-9"), identity(2), "/copies/b.m4a");
    EXPECT_EQ(duplicate, (Result{Result::Deduplicated{existing}}));
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meetings"), 1);
    EXPECT_EQ(destination_.meetingLibraryImportReceipt(identity(2)),
              (MeetingLibraryImportReceipt{identity(2), MeetingLibraryImportReceiptOutcome::deduplicated, existing}));
}

TEST_F(MeetingLibraryImport, BaselinesAreStoredOnceAndNeverImported) {
    EXPECT_EQ(destination_.recordMeetingLibraryImportBaselines({}), 0);
    destination_.commitMeetingLibraryImport(candidate(1), identity(1), std::nullopt);
    EXPECT_EQ(destination_.recordMeetingLibraryImportBaselines({identity(1), identity(2), identity(3), identity(3)}), 2);
    EXPECT_IMPORT_ERROR(destination_.recordMeetingLibraryImportBaselines({identity(4), identity(0)}),
                        ImportCase::invalidIdentity);
    EXPECT_EQ(destination_.meetingLibraryImportReceipt(identity(4)), std::nullopt);

    auto changed = identity(2);
    changed.payloadSHA256 = std::string(64, 'b');
    const Result result = destination_.commitMeetingLibraryImport(candidate(2), changed, std::nullopt);
    EXPECT_EQ(result, (Result{Result::AlreadyProcessed{
                          {identity(2), MeetingLibraryImportReceiptOutcome::baseline, std::nullopt}}}));
}

TEST_F(MeetingLibraryImport, InvalidIdentitiesAndCandidatesAreRefusedBeforeAnyWrite) {
    const struct {
        const char* name;
        MeetingLibraryImportIdentity identity;
    } identities[] = {
        {"upper-case digest", {"mac", 1, std::string(63, 'a') + "A"}},
        {"63-character digest", {"mac", 1, std::string(63, 'a')}},
        {"empty instance", {"", 1, kDigest}},
        {"129-byte instance", {std::string(129, 'i'), 1, kDigest}},
        {"instance with NUL", {std::string("a\0b", 3), 1, kDigest}},
        {"meeting 0", {"mac", 0, kDigest}},
    };
    for (const auto& test : identities) {
        SCOPED_TRACE(test.name);
        EXPECT_IMPORT_ERROR(destination_.meetingLibraryImportReceipt(test.identity), ImportCase::invalidIdentity);
        EXPECT_IMPORT_ERROR(destination_.commitMeetingLibraryImport(candidate(1), test.identity, std::nullopt),
                            ImportCase::invalidIdentity);
    }
    EXPECT_NO_THROW(destination_.meetingLibraryImportReceipt({std::string(128, 'i'), 1, kDigest}));

    for (const char* path : {"copies/a.m4a", "/copies/./a.m4a", "/copies/a.m4a/"}) {
        EXPECT_IMPORT_ERROR(destination_.commitMeetingLibraryImport(candidate(1), identity(1), path),
                            ImportCase::invalidCandidate);
    }
    auto badContext = candidate(1);
    badContext.calendarContext = testing::fullCalendarContext();
    badContext.calendarContext->calendar.colorHex = "#123456";
    EXPECT_IMPORT_ERROR(destination_.commitMeetingLibraryImport(badContext, identity(1), std::nullopt),
                        ImportCase::invalidCandidate);
    auto badDuration = candidate(1);
    badDuration.durationSeconds = NAN;
    EXPECT_IMPORT_ERROR(destination_.commitMeetingLibraryImport(badDuration, identity(1), std::nullopt),
                        ImportCase::invalidCandidate);
    EXPECT_IMPORT_ERROR(destination_.commitMeetingLibraryImport(candidate(2), identity(1), std::nullopt),
                        ImportCase::candidateIdentityMismatch);
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meetings"), 0);
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meeting_library_import_receipts"), 0);
}

TEST_F(MeetingLibraryImport, AFailedCommitStoresNeitherMeetingNorContextNorReceipt) {
    runOnDestination("CREATE TRIGGER refuse BEFORE INSERT ON meeting_library_import_receipts "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto withContext = candidate(3);
    withContext.calendarContext = testing::fullCalendarContext();
    EXPECT_THROW(destination_.commitMeetingLibraryImport(withContext, identity(3), std::nullopt), LibraryError);
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meetings"), 0);
    EXPECT_EQ(destinationCount("SELECT COUNT(*) FROM meeting_calendar_context"), 0);
}

}  // namespace
}  // namespace tandrel
