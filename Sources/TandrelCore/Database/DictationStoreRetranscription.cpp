#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

void DictationStore::writeMeetingRetranscription(std::int64_t id, const MeetingRetranscriptionWrite& write,
                                                 const RetranscriptionTransform& transformTranscript) {
    withDatabase([&](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            const std::optional<MeetingRecord> current = meeting(id, db);
            if (!current) {
                throw DictationStoreError::meetingNotFound(id);
            }
            MeetingRetranscriptionWriteSnapshot snapshot{current->rawTranscript, {}};
            const auto summaries = meetingSpeakerDisplaySummaries(std::vector<std::int64_t>{id}, db);
            if (const auto found = summaries.find(id); found != summaries.end()) {
                for (const auto& summary : found->second) {
                    snapshot.speakerDisplayLabels.push_back(summary.displayLabel);
                }
            }
            const std::string transcript = transformTranscript(snapshot, write.candidateTranscript);
            SQLiteStatement update = SQLiteStatement::prepare(
                db,
                "UPDATE meetings\nSET raw_transcript = ?, formatted_notes = ?, meeting_status = ?, word_count = ?, "
                "cleaned_transcript = NULL, selected_template_id = ?, selected_template_name = ?, "
                "selected_template_kind = ?, selected_template_prompt = ?\nWHERE id = ?");
            update.bindText(1, transcript);
            update.bindText(2, write.formattedNotes);
            update.bindText(3, rawValue(MeetingStatus::completed));
            update.bindInt64(4, meetingWordCount(transcript, current->manualNotes));
            update.bindText(5, write.selectedTemplate.id);
            update.bindText(6, write.selectedTemplate.name);
            update.bindText(7, rawValue(write.selectedTemplate.kind));
            update.bindText(8, write.selectedTemplate.prompt);
            update.bindInt64(9, id);
            update.stepDone();
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
        });
    });
}

}  // namespace tandrel
