#include <algorithm>
#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextLimits.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

namespace Limits = MeetingCalendarContextLimits;
using PersistenceCase = MeetingCalendarPersistenceError::Case;

constexpr std::string_view kContextColumns =
    "meeting_id, event_identifier, calendar_item_identifier, external_identifier,\n"
    "scheduled_start_time, scheduled_end_time, is_all_day, time_zone_identifier,\n"
    "calendar_identifier, calendar_title, calendar_color_hex, calendar_type,\n"
    "source_identifier, source_title, source_type, is_subscribed, is_immutable,\n"
    "location, meeting_url, occurrence_date, is_detached, has_recurrence_rules,\n"
    "event_status, availability";

constexpr std::string_view kInsertContext =
    "INSERT INTO meeting_calendar_context (\n"
    "    meeting_id, event_identifier, calendar_item_identifier, external_identifier,\n"
    "    scheduled_start_time, scheduled_end_time, is_all_day, time_zone_identifier,\n"
    "    calendar_identifier, calendar_title, calendar_color_hex, calendar_type,\n"
    "    source_identifier, source_title, source_type, is_subscribed, is_immutable,\n"
    "    location, meeting_url, occurrence_date, is_detached, has_recurrence_rules,\n"
    "    event_status, availability\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kInsertParticipant =
    "INSERT INTO meeting_calendar_participants (\n"
    "    meeting_id, participant_index, display_name, is_current_user,\n"
    "    participant_role, participant_type, participant_status, is_organizer\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kParticipantColumns =
    "SELECT meeting_id, participant_index, display_name, is_current_user,\n"
    "       participant_role, participant_type, participant_status, is_organizer\n"
    "FROM meeting_calendar_participants\n";

struct MeetingCalendarContextRow {
    std::int64_t meetingID;
    MeetingCalendarContextSnapshot context;  // without participants
};

struct MeetingCalendarParticipantRow {
    std::int64_t meetingID;
    std::int64_t index;
    MeetingCalendarParticipantSnapshot participant;
};

[[noreturn]] void failInvalid(PersistenceCase errorCase) { throw MeetingCalendarPersistenceError(errorCase); }

// Stored damage: the whole read fails.
[[noreturn]] void failDamaged() { throw DictationStore::invalidRequiredTextColumn(); }

bool validRequiredCalendarText(const std::string& text, std::size_t maximumBytes) {
    return text.size() <= maximumBytes && text.find('\0') == std::string::npos && isValidUTF8(text) &&
           !trimmedWhitespace(text).empty();
}

bool validOptionalCalendarText(const std::optional<std::string>& text, std::size_t maximumBytes) {
    return !text || validRequiredCalendarText(*text, maximumBytes);
}

bool validMeetingURL(const std::optional<URL>& url) {
    if (!url) {
        return true;
    }
    const std::string& text = url->absoluteString();
    return url->scheme().has_value() && !text.empty() && text.size() <= Limits::maximumMeetingURLUTF8Bytes &&
           text.find('\0') == std::string::npos;
}

bool validCalendarColor(const std::optional<std::string>& color) {
    return !color || (color->size() == Limits::calendarColorHexUTF8Bytes &&
                      std::all_of(color->begin(), color->end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                      }));
}

// A date the library can write: finite and within the years its date text can express (a date
// outside them would be written as a row that no later read accepts).
bool storableDate(Date date) { return iso8601MillisecondText(date).has_value(); }

std::string calendarDateText(Date date) {
    std::optional<std::string> text = iso8601MillisecondText(date);
    if (!text) {
        failInvalid(PersistenceCase::invalidContext);
    }
    return std::move(*text);
}

bool validContext(const MeetingCalendarContextSnapshot& context) {
    const MeetingCalendarDescriptorSnapshot& calendar = context.calendar;
    return context.participants.size() <= Limits::maximumParticipants && storableDate(context.scheduledStartDate) &&
           storableDate(context.scheduledEndDate) && context.scheduledEndDate >= context.scheduledStartDate &&
           (!context.occurrenceDate || storableDate(*context.occurrenceDate)) &&
           validRequiredCalendarText(context.eventIdentifier, Limits::maximumEventIdentifierUTF8Bytes) &&
           validRequiredCalendarText(context.calendarItemIdentifier, Limits::maximumCalendarItemIdentifierUTF8Bytes) &&
           validOptionalCalendarText(context.externalIdentifier, Limits::maximumExternalIdentifierUTF8Bytes) &&
           validOptionalCalendarText(context.timeZoneIdentifier, Limits::maximumTimeZoneIdentifierUTF8Bytes) &&
           validOptionalCalendarText(calendar.identifier, Limits::maximumCalendarIdentifierUTF8Bytes) &&
           validOptionalCalendarText(calendar.title, Limits::maximumCalendarTitleUTF8Bytes) &&
           validOptionalCalendarText(calendar.sourceIdentifier, Limits::maximumCalendarSourceIdentifierUTF8Bytes) &&
           validOptionalCalendarText(calendar.sourceTitle, Limits::maximumCalendarSourceTitleUTF8Bytes) &&
           validOptionalCalendarText(context.location, Limits::maximumLocationUTF8Bytes) &&
           validMeetingURL(context.meetingURL) && validCalendarColor(calendar.colorHex) &&
           std::all_of(context.participants.begin(), context.participants.end(), [](const auto& participant) {
               return validOptionalCalendarText(participant.displayName,
                                                Limits::maximumParticipantDisplayNameUTF8Bytes);
           });
}

void requireValidMeetingID(std::int64_t meetingID) {
    if (meetingID < 1) {
        failInvalid(PersistenceCase::invalidMeetingID);
    }
}

// Column readers for stored rows: anything out of form is damage.

bool isInteger(const SQLiteStatement& row, int column) {
    return sqlite3_column_type(row.get(), column) == SQLITE_INTEGER;
}

bool booleanColumn(const SQLiteStatement& row, int column) {
    if (!isInteger(row, column)) {
        failDamaged();
    }
    const std::int64_t value = row.int64(column);
    if (value != 0 && value != 1) {
        failDamaged();
    }
    return value == 1;
}

Date calendarDateColumn(const SQLiteStatement& row, int column) {
    const std::optional<Date> date = parseISO8601AllowingFraction(row.text(column));
    if (!date) {
        failDamaged();
    }
    return *date;
}

std::optional<Date> optionalCalendarDateColumn(const SQLiteStatement& row, int column) {
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return calendarDateColumn(row, column);
}

std::optional<URL> meetingURLColumn(const SQLiteStatement& row, int column) {
    if (row.isNull(column)) {
        return std::nullopt;
    }
    std::optional<URL> url = URL::fromString(row.text(column));
    if (!url || !url->scheme()) {
        failDamaged();
    }
    return url;
}

MeetingCalendarContextRow decodeMeetingCalendarContextRow(const SQLiteStatement& row) {
    if (!isInteger(row, 0) || row.int64(0) < 1) {
        failDamaged();
    }
    return {
        row.int64(0),
        MeetingCalendarContextSnapshot{
            row.text(1),
            row.text(2),
            row.optionalText(3),
            calendarDateColumn(row, 4),
            calendarDateColumn(row, 5),
            booleanColumn(row, 6),
            row.optionalText(7),
            MeetingCalendarDescriptorSnapshot{
                row.optionalText(8),
                row.optionalText(9),
                row.optionalText(10),
                row.rawValueCase<MeetingCalendarType>(11),
                row.optionalText(12),
                row.optionalText(13),
                row.rawValueCase<MeetingCalendarSourceType>(14),
                booleanColumn(row, 15),
                booleanColumn(row, 16),
            },
            row.optionalText(17),
            meetingURLColumn(row, 18),
            optionalCalendarDateColumn(row, 19),
            booleanColumn(row, 20),
            booleanColumn(row, 21),
            row.rawValueCase<MeetingCalendarEventStatus>(22),
            row.rawValueCase<MeetingCalendarEventAvailability>(23),
            {},
        },
    };
}

MeetingCalendarParticipantRow decodeMeetingCalendarParticipantRow(const SQLiteStatement& row) {
    if (!isInteger(row, 0) || !isInteger(row, 1) || row.int64(0) < 1 || row.int64(1) < 0 ||
        row.int64(1) >= static_cast<std::int64_t>(Limits::maximumParticipants)) {
        failDamaged();
    }
    return {
        row.int64(0),
        row.int64(1),
        MeetingCalendarParticipantSnapshot{
            row.optionalText(2),
            booleanColumn(row, 3),
            row.rawValueCase<MeetingCalendarParticipantRole>(4),
            row.rawValueCase<MeetingCalendarParticipantType>(5),
            row.rawValueCase<MeetingCalendarParticipantStatus>(6),
            booleanColumn(row, 7),
        },
    };
}

// The stored indexes of one meeting must run 0, 1, 2 ... without gap or repeat.
std::vector<MeetingCalendarParticipantSnapshot> contiguousParticipants(
    const std::vector<MeetingCalendarParticipantRow>& rows) {
    if (rows.size() > Limits::maximumParticipants) {
        failDamaged();
    }
    std::vector<MeetingCalendarParticipantSnapshot> participants;
    participants.reserve(rows.size());
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (rows[position].index != static_cast<std::int64_t>(position)) {
            failDamaged();
        }
        participants.push_back(rows[position].participant);
    }
    return participants;
}

// A stored snapshot that breaks a limit is damage, not a refused write.
MeetingCalendarContextSnapshot checkedCalendarContext(MeetingCalendarContextSnapshot context,
                                                      std::vector<MeetingCalendarParticipantSnapshot> participants) {
    context.participants = std::move(participants);
    if (!validContext(context)) {
        failDamaged();
    }
    return context;
}

std::vector<MeetingCalendarParticipantRow> allParticipantRows(SQLiteStatement& statement) {
    return statement.collectRows(decodeMeetingCalendarParticipantRow);
}

void bindMeetingIDs(const std::vector<std::int64_t>& meetingIDs, SQLiteStatement& statement) {
    for (std::size_t i = 0; i < meetingIDs.size(); ++i) {
        statement.bindInt64(static_cast<int>(i) + 1, meetingIDs[i]);
    }
}

void insertMeetingCalendarParticipants(const std::vector<MeetingCalendarParticipantSnapshot>& participants,
                                       std::int64_t meetingID, sqlite3* db) {
    if (participants.empty()) {
        return;
    }
    SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertParticipant);
    for (std::size_t index = 0; index < participants.size(); ++index) {
        const MeetingCalendarParticipantSnapshot& participant = participants[index];
        if (index > 0) {
            insert.resetAndClearBindings();
        }
        insert.bindInt64(1, meetingID);
        insert.bindInt64(2, static_cast<std::int64_t>(index));
        insert.bindOptionalText(3, participant.displayName);
        insert.bindInt64(4, participant.isCurrentUser ? 1 : 0);
        insert.bindText(5, rawValue(participant.role));
        insert.bindText(6, rawValue(participant.type));
        insert.bindText(7, rawValue(participant.status));
        insert.bindInt64(8, participant.isOrganizer ? 1 : 0);
        insert.stepDone();
    }
}

void requireBoundedMeetingIDs(const std::vector<std::int64_t>& meetingIDs) {
    if (meetingIDs.size() > Limits::maximumBulkMeetingIDs) {
        failInvalid(PersistenceCase::tooManyMeetingIDs);
    }
    std::for_each(meetingIDs.begin(), meetingIDs.end(), requireValidMeetingID);
}

}  // namespace

void DictationStore::validateMeetingCalendarContext(const MeetingCalendarContextSnapshot& context) {
    if (!validContext(context)) {
        failInvalid(PersistenceCase::invalidContext);
    }
}

void DictationStore::insertMeetingCalendarContext(const MeetingCalendarContextSnapshot& context,
                                                  std::int64_t meetingID, sqlite3* db) {
    requireValidMeetingID(meetingID);
    validateMeetingCalendarContext(context);
    const MeetingCalendarDescriptorSnapshot& calendar = context.calendar;
    SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertContext);
    insert.bindInt64(1, meetingID);
    insert.bindText(2, context.eventIdentifier);
    insert.bindText(3, context.calendarItemIdentifier);
    insert.bindOptionalText(4, context.externalIdentifier);
    insert.bindText(5, calendarDateText(context.scheduledStartDate));
    insert.bindText(6, calendarDateText(context.scheduledEndDate));
    insert.bindInt64(7, context.isAllDay ? 1 : 0);
    insert.bindOptionalText(8, context.timeZoneIdentifier);
    insert.bindOptionalText(9, calendar.identifier);
    insert.bindOptionalText(10, calendar.title);
    insert.bindOptionalText(11, calendar.colorHex);
    insert.bindText(12, rawValue(calendar.type));
    insert.bindOptionalText(13, calendar.sourceIdentifier);
    insert.bindOptionalText(14, calendar.sourceTitle);
    insert.bindText(15, rawValue(calendar.sourceType));
    insert.bindInt64(16, calendar.isSubscribed ? 1 : 0);
    insert.bindInt64(17, calendar.isImmutable ? 1 : 0);
    insert.bindOptionalText(18, context.location);
    insert.bindOptionalText(19, context.meetingURL ? std::optional<std::string>(context.meetingURL->absoluteString())
                                                   : std::nullopt);
    insert.bindOptionalText(20, context.occurrenceDate
                                    ? std::optional<std::string>(calendarDateText(*context.occurrenceDate))
                                    : std::nullopt);
    insert.bindInt64(21, context.isDetached ? 1 : 0);
    insert.bindInt64(22, context.hasRecurrenceRules ? 1 : 0);
    insert.bindText(23, rawValue(context.status));
    insert.bindText(24, rawValue(context.availability));
    insert.stepDone();
    insertMeetingCalendarParticipants(context.participants, meetingID, db);
}

std::optional<MeetingCalendarContextSnapshot> DictationStore::meetingCalendarContext(std::int64_t meetingID) {
    requireValidMeetingID(meetingID);
    return withDatabase([&](sqlite3* db) {
        return withDeferredTransaction(db, [&] { return loadMeetingCalendarContext(meetingID, db); });
    });
}

std::map<std::int64_t, MeetingCalendarContextSnapshot> DictationStore::meetingCalendarContexts(
    const std::vector<std::int64_t>& meetingIDs) {
    requireBoundedMeetingIDs(meetingIDs);
    std::vector<std::int64_t> distinct = meetingIDs;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty()) {
        return {};
    }
    return withDatabase([&](sqlite3* db) {
        return withDeferredTransaction(db, [&] { return loadMeetingCalendarContexts(distinct, db); });
    });
}

std::optional<MeetingCalendarContextSnapshot> DictationStore::loadMeetingCalendarContext(std::int64_t meetingID,
                                                                                         sqlite3* db) {
    requireValidMeetingID(meetingID);
    SQLiteStatement select = SQLiteStatement::prepare(
        db, "SELECT " + std::string(kContextColumns) + "\nFROM meeting_calendar_context\nWHERE meeting_id = ?\nLIMIT 1");
    select.bindInt64(1, meetingID);
    if (!select.nextRow()) {
        return std::nullopt;
    }
    MeetingCalendarContextRow row = decodeMeetingCalendarContextRow(select);
    select.requireNoFurtherRow("meeting calendar context");
    if (row.meetingID != meetingID) {
        failDamaged();
    }

    SQLiteStatement participants =
        SQLiteStatement::prepare(db, std::string(kParticipantColumns) + "WHERE meeting_id = ?\nORDER BY participant_index ASC");
    participants.bindInt64(1, meetingID);
    const std::vector<MeetingCalendarParticipantRow> rows = allParticipantRows(participants);
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& each) { return each.meetingID != meetingID; })) {
        failDamaged();
    }
    return checkedCalendarContext(std::move(row.context), contiguousParticipants(rows));
}

std::map<std::int64_t, MeetingCalendarContextSnapshot> DictationStore::loadMeetingCalendarContexts(
    const std::vector<std::int64_t>& meetingIDs, sqlite3* db) {
    requireBoundedMeetingIDs(meetingIDs);
    if (meetingIDs.empty()) {
        failInvalid(PersistenceCase::invalidMeetingID);
    }
    std::string placeholders;
    for (std::size_t i = 0; i < meetingIDs.size(); ++i) {
        placeholders += i == 0 ? "?" : ",?";
    }

    SQLiteStatement contexts = SQLiteStatement::prepare(
        db, "SELECT " + std::string(kContextColumns) + "\nFROM meeting_calendar_context\nWHERE meeting_id IN (" +
                placeholders + ")\nORDER BY meeting_id ASC");
    bindMeetingIDs(meetingIDs, contexts);
    std::map<std::int64_t, MeetingCalendarContextSnapshot> decoded;
    while (contexts.nextRow()) {
        MeetingCalendarContextRow row = decodeMeetingCalendarContextRow(contexts);
        if (!decoded.emplace(row.meetingID, std::move(row.context)).second) {
            failDamaged();
        }
    }

    SQLiteStatement participants = SQLiteStatement::prepare(
        db, std::string(kParticipantColumns) + "WHERE meeting_id IN (" + placeholders +
                ")\nORDER BY meeting_id ASC, participant_index ASC");
    bindMeetingIDs(meetingIDs, participants);
    std::map<std::int64_t, std::vector<MeetingCalendarParticipantRow>> groups;
    for (MeetingCalendarParticipantRow& row : allParticipantRows(participants)) {
        if (!decoded.contains(row.meetingID)) {
            failDamaged();
        }
        groups[row.meetingID].push_back(std::move(row));
    }

    std::map<std::int64_t, MeetingCalendarContextSnapshot> result;
    for (auto& [meetingID, context] : decoded) {
        result.emplace(meetingID, checkedCalendarContext(std::move(context), contiguousParticipants(groups[meetingID])));
    }
    return result;
}

}  // namespace tandrel
