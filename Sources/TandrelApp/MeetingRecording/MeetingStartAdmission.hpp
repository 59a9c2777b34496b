#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

class DictationStore;

// Why a calendar occurrence may not be recorded again, in words for the user; none admits it.
// Only a meeting that still records or was completed holds the occurrence: a failed start or a
// discard that kept the notes must not stop the user from recording the event after all.
std::optional<std::string> calendarOccurrenceRecordingRefusal(const std::optional<MeetingRecord>& earlierMeeting);

// Admits a recording of the occurrence against the library: refuses with the reason above, or
// frees the occurrence from an earlier failed or note-only meeting (the library keeps one meeting
// per occurrence) so the new live row can take it. Throws what the library throws.
std::optional<std::string> claimCalendarOccurrenceForRecording(DictationStore& store, std::string_view occurrenceKeyRaw);

// The link `joinOnly` may hand to the desktop's opener: only an https link with a host.
// Calendar and detection data are outside input, and the opener would launch file: or any
// custom scheme's handler.
std::optional<std::string> openableMeetingJoinLink(std::string_view link);

}  // namespace tandrel
