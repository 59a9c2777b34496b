#pragma once

// Internal to the library store: column reads of stop-job and outbox rows whose storage class is
// part of their content rules. A value of the wrong storage class is a MeetingStopJobContentError;
// texts are read strictly (valid UTF-8) as every library text is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJob.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel::stopcontent {

inline int columnType(const SQLiteStatement& statement, int column) {
    return sqlite3_column_type(statement.get(), column);
}

inline std::string requiredText(const SQLiteStatement& statement, int column) {
    if (columnType(statement, column) != SQLITE_TEXT) {
        throw MeetingStopJobContentError();
    }
    return statement.text(column);
}

inline std::optional<std::string> optionalText(const SQLiteStatement& statement, int column) {
    if (columnType(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return requiredText(statement, column);
}

inline std::int64_t requiredInteger(const SQLiteStatement& statement, int column) {
    if (columnType(statement, column) != SQLITE_INTEGER) {
        throw MeetingStopJobContentError();
    }
    return statement.int64(column);
}

inline std::optional<std::int64_t> optionalInteger(const SQLiteStatement& statement, int column) {
    if (columnType(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return requiredInteger(statement, column);
}

// The nullable-text rule of the replay checks: NULL matches an absent value, TEXT an equal present
// one; any other storage class is invalid content.
inline bool nullableTextMatches(const SQLiteStatement& statement, int column,
                                const std::optional<std::string>& expected) {
    const std::optional<std::string> stored = optionalText(statement, column);
    return stored == expected;
}

// Exactly 64 characters, each a digit or a lower-case letter a-f.
inline bool isSHA256Text(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Device and inode numbers are stored as the signed 64-bit value with the same bits.
constexpr std::int64_t storedBits(std::uint64_t value) { return static_cast<std::int64_t>(value); }
constexpr std::uint64_t unsignedBits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

inline bool containsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A date of a stop job in storage milliseconds; one that storage cannot hold is invalid content.
inline std::int64_t requiredMilliseconds(Date date) {
    const std::optional<std::int64_t> milliseconds = VoiceNoteStorageDate::milliseconds(date);
    if (!milliseconds) {
        throw MeetingStopJobContentError();
    }
    return *milliseconds;
}

// The target path of the job's medium of `role`, when the job has that medium.
inline std::optional<std::string> targetPathOf(const MeetingStopJob& job, MeetingStopMediaRole role) {
    for (const MeetingStopJobMedia& media : job.media) {
        if (media.role == role) {
            return media.targetPath;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::stopcontent
