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
                    "'We went through the roadmap, the budget and the hiring plan for meeting ' || i, "
                    "'## Summary\n- Roadmap agreed\n- Budget review ' || i, 14 FROM n; COMMIT;");
        return 0;
    });
}

}  // namespace tandrel::bench
