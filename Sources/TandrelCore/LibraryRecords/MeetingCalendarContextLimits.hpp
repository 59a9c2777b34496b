#pragma once

#include <cstddef>

// The bounds of every calendar snapshot the library stores. Text limits count UTF-8 bytes, not
// characters; the colour's is an exact length.
namespace tandrel::MeetingCalendarContextLimits {

inline constexpr std::size_t maximumParticipants = 250;
inline constexpr std::size_t maximumBulkMeetingIDs = 500;
inline constexpr std::size_t maximumEventIdentifierUTF8Bytes = 2048;
inline constexpr std::size_t maximumCalendarItemIdentifierUTF8Bytes = 2048;
inline constexpr std::size_t maximumExternalIdentifierUTF8Bytes = 2048;
inline constexpr std::size_t maximumTimeZoneIdentifierUTF8Bytes = 256;
inline constexpr std::size_t maximumCalendarIdentifierUTF8Bytes = 2048;
inline constexpr std::size_t maximumCalendarTitleUTF8Bytes = 1024;
inline constexpr std::size_t maximumCalendarSourceIdentifierUTF8Bytes = 2048;
inline constexpr std::size_t maximumCalendarSourceTitleUTF8Bytes = 1024;
inline constexpr std::size_t maximumLocationUTF8Bytes = 4096;
inline constexpr std::size_t maximumMeetingURLUTF8Bytes = 8192;
inline constexpr std::size_t maximumParticipantDisplayNameUTF8Bytes = 512;
inline constexpr std::size_t calendarColorHexUTF8Bytes = 6;

}  // namespace tandrel::MeetingCalendarContextLimits
