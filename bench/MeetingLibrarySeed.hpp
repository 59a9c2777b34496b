#pragma once

#include <filesystem>

namespace tandrel::bench {

// Creates a library at `file` through the store (so at the current schema) holding two folders and
// `meetingCount` meetings with titles, transcripts and notes, written in one transaction.
void seedMeetingLibrary(const std::filesystem::path& file, int meetingCount);

}  // namespace tandrel::bench
