#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"

namespace tandrel::testing {

namespace {

std::string sqlLiteral(const std::optional<std::string>& text) {
    if (!text) {
        return "NULL";
    }
    std::string result = "'";
    for (char c : *text) {
        result += c;
        if (c == '\'') {
            result += '\'';
        }
    }
    return result + "'";
}

}  // namespace

std::string digest(char fill) { return std::string(64, fill); }

MediaLifecycleTest::MediaLifecycleTest()
    : databaseFile_(directory_ / "recorder.db"), store_(databaseFile_) {
    store_.prepareForUse();
    store_.currentDate = fixedNow;
    DictationStoreTestHooks::attach(store_, &hooks_);
}

std::unique_ptr<DictationStore> MediaLifecycleTest::secondStore() const {
    auto store = std::make_unique<DictationStore>(databaseFile_);
    store->currentDate = fixedNow;
    return store;
}

std::int64_t MediaLifecycleTest::insertMeeting(const MeetingRow& row) {
    return store_.withDatabase([&](sqlite3* db) {
        exec(db,
             "INSERT INTO meetings (title, start_time, raw_transcript, mic_audio_path, system_audio_path, "
             "saved_recording_path, meeting_status, manual_notes) VALUES ('Weekly sync', " +
                 sqlLiteral(row.startTime) + ", " + sqlLiteral(row.rawTranscript) + ", " + sqlLiteral(row.micAudioPath) + ", " +
                 sqlLiteral(row.systemAudioPath) + ", " + sqlLiteral(row.savedRecordingPath) + ", " + sqlLiteral(row.status) +
                 ", " + sqlLiteral(row.manualNotes) + ")");
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    });
}

void MediaLifecycleTest::sql(const std::string& statement) {
    store_.withDatabase([&](sqlite3* db) { exec(db, statement); });
}

long long MediaLifecycleTest::sqlInt(const std::string& query) {
    return store_.withDatabase([&](sqlite3* db) { return queryInt(db, query); });
}

std::string MediaLifecycleTest::sqlText(const std::string& query) {
    return store_.withDatabase([&](sqlite3* db) { return queryText(db, query); });
}

std::string MediaLifecycleTest::mediaPath(const std::string& name) const { return (directory_ / name).string(); }

std::vector<MeetingStopJobMediaSeed> MediaLifecycleTest::seeds(const std::vector<MeetingStopMediaRole>& roles) const {
    std::vector<MeetingStopJobMediaSeed> result;
    std::uint64_t inode = 100;
    for (MeetingStopMediaRole role : roles) {
        const std::string name = std::string(rawValue(role)) + ".wav";
        result.push_back({role, mediaPath("sources/" + name), mediaPath("job/" + name), 4096, digest(), 42, inode++});
    }
    return result;
}

MeetingStopJobCreation MediaLifecycleTest::creation(std::int64_t meetingID,
                                                    const std::vector<MeetingStopMediaRole>& roles,
                                                    MeetingRecordingSavePolicy policy) const {
    MeetingStopJobCreation creation;
    creation.jobID = UUID::random();
    creation.sessionID = UUID::random();
    creation.meetingID = meetingID;
    creation.savePolicy = policy;
    creation.meetingStart = dateFromSecondsSince1970(kNowSeconds - 900);
    creation.endedAt = dateFromSecondsSince1970(kNowSeconds - 10.5);
    creation.media = seeds(roles);
    for (MeetingStopMediaRole role : roles) {
        if (role == MeetingStopMediaRole::lastMicChunk) {
            creation.lastMicChunkTiming = MeetingStopChunkTiming{16000, 8000};
        }
        if (role == MeetingStopMediaRole::lastSystemChunk) {
            creation.lastSystemChunkTiming = MeetingStopChunkTiming{32000, 4000};
        }
    }
    return creation;
}

std::vector<MeetingStopMediaTargetReceipt> MediaLifecycleTest::receiptsFor(const MeetingStopJobCreation& creation) {
    std::vector<MeetingStopMediaTargetReceipt> receipts;
    for (const MeetingStopJobMediaSeed& seed : creation.media) {
        receipts.push_back({seed.role, seed.byteCount, seed.sha256, 43, seed.sourceInode + 1000});
    }
    return receipts;
}

MeetingStopCompletion MediaLifecycleTest::completion(const MeetingStopJobCreation& creation, bool saved) const {
    MeetingStopCompletion completion;
    completion.jobID = creation.jobID;
    completion.sessionID = creation.sessionID;
    completion.meetingID = creation.meetingID;
    completion.title = "Roadmap review";
    completion.startTime = creation.meetingStart;
    completion.endTime = creation.endedAt;
    completion.rawTranscript = "we agreed on the plan";
    completion.formattedNotes = "## Notes";
    if (saved) {
        completion.savedRecordingPath = mediaPath("saved/recording.wav");
    }
    completion.selectedTemplateKind = MeetingTemplateKind::builtin;
    return completion;
}

void MediaLifecycleTest::createReadyJob(const MeetingStopJobCreation& creation) {
    store_.createMeetingStopJob(creation);
    store_.markMeetingStopJobReady(creation.jobID, creation.sessionID, creation.meetingID, receiptsFor(creation));
}

}  // namespace tandrel::testing
