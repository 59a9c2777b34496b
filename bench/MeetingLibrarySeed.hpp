#pragma once

#include <filesystem>

namespace tandrel::bench {

// Creates a library at `file` through the store (so at the current schema) holding two folders and
// `meetingCount` meetings of realistic size (a transcript of about 6 KB and notes of about 2 KB
// each), written in one transaction.
void seedMeetingLibrary(const std::filesystem::path& file, int meetingCount);

}  // namespace tandrel::bench
