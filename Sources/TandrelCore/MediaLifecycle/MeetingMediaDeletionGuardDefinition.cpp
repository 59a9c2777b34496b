#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionGuardDefinition.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kGuardMiddle =
    "\nWHEN EXISTS (\n"
    "    SELECT 1 FROM meeting_media_deletion_outbox retired\n"
    "    WHERE retired.state = 'resolved'\n"
    "      AND tandrel_media_path_key(retired.path) IN (\n"
    "        ";
constexpr std::string_view kGuardTermSeparator = ",\n            ";
constexpr std::string_view kGuardEnd =
    "\n      )\n"
    ")\n"
    "BEGIN\n"
    "    SELECT RAISE(ABORT, 'retired meeting media path');\n"
    "END";

}  // namespace

MeetingMediaDeletionGuardDefinition meetingMediaDeletionGuardDefinition(std::string_view name, std::string_view event,
                                                                        std::string_view table,
                                                                        const std::vector<std::string_view>& columns) {
    std::string terms;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            terms += kGuardTermSeparator;
        }
        terms += "tandrel_media_path_key(NEW.";
        terms += columns[i];
        terms += ")";
    }
    std::string sql = "CREATE TRIGGER ";
    sql += name;
    sql += "\n";
    sql += event;
    sql += " ON ";
    sql += table;
    sql += kGuardMiddle;
    sql += terms;
    sql += kGuardEnd;
    return {std::string(name), std::move(sql)};
}

const std::vector<MeetingMediaDeletionGuardDefinition>& meetingMediaDeletionGuardDefinitions() {
    static const std::vector<MeetingMediaDeletionGuardDefinition> definitions = [] {
        const std::vector<std::string_view> meetingColumns = {"mic_audio_path", "system_audio_path",
                                                              "saved_recording_path"};
        const std::vector<std::string_view> stopMediaColumns = {"source_path", "target_path"};
        return std::vector<MeetingMediaDeletionGuardDefinition>{
            meetingMediaDeletionGuardDefinition("meeting_media_deletion_guard_meeting_insert", "BEFORE INSERT",
                                                "meetings", meetingColumns),
            meetingMediaDeletionGuardDefinition(
                "meeting_media_deletion_guard_meeting_update",
                "BEFORE UPDATE OF mic_audio_path, system_audio_path, saved_recording_path", "meetings",
                meetingColumns),
            meetingMediaDeletionGuardDefinition("meeting_media_deletion_guard_stop_media_insert", "BEFORE INSERT",
                                                "meeting_stop_job_media", stopMediaColumns),
            meetingMediaDeletionGuardDefinition("meeting_media_deletion_guard_stop_media_update",
                                                "BEFORE UPDATE OF source_path, target_path",
                                                "meeting_stop_job_media", stopMediaColumns),
        };
    }();
    return definitions;
}

}  // namespace tandrel
