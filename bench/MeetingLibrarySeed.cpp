#include "MeetingLibrarySeed.hpp"

#include <string>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::bench {

void seedMeetingLibrary(const std::filesystem::path& file, int meetingCount) {
    std::filesystem::create_directories(file.parent_path());
    DictationStore store(file);
    store.prepareForUse();
    store.withDatabase([meetingCount](sqlite3* db) {
        DictationStore::execute(
            db, "BEGIN; INSERT INTO meeting_folders (name, sort_order) VALUES ('Customers', 0), ('Team', 1); "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(meetingCount) +
                    ") INSERT INTO meetings (title, start_time, end_time, duration_seconds, raw_transcript, "
                    "formatted_notes, word_count) SELECT 'Planning meeting ' || i, "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 3600, 'unixepoch'), "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 1700001800 + i * 3600, 'unixepoch'), 1800.0, "
                    "substr(replace(hex(zeroblob(300)), '00', 'we went through the roadmap, the budget and the "
                    "hiring plan. '), 1, 6000) || ' ' || i, "
                    "'## Summary' || char(10) || substr(replace(hex(zeroblob(100)), '00', '- the roadmap is agreed "
                    "and the budget review follows' || char(10)), 1, 2000) || i, 1084 FROM n; COMMIT;");
        return 0;
    });
}

}  // namespace tandrel::bench
