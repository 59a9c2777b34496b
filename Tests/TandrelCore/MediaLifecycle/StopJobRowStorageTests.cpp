#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {
namespace {

using Role = MeetingStopMediaRole;

class StopJobRowStorage : public testing::MediaLifecycleTest {
protected:
    // Stores a job, changes its rows with `mutation` (CHECK constraints off) and reads it back.
    std::optional<MeetingStopJob> readAfter(const std::string& mutation, const MeetingStopJobCreation& job) {
        store_.createMeetingStopJob(job);
        sql("PRAGMA ignore_check_constraints = ON");
        sql(mutation);
        sql("PRAGMA ignore_check_constraints = OFF");
        return store_.meetingStopJob(job.jobID);
    }
};

TEST_F(StopJobRowStorage, StoredRowsThatBreakAnInvariantAreInvalidContent) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"upper-case session", "UPDATE meeting_stop_jobs SET session_id = upper(session_id)"},
        {"unknown state", "UPDATE meeting_stop_jobs SET state = 'Promoting'"},
        {"unknown policy", "UPDATE meeting_stop_jobs SET save_policy = 'sometimes'"},
        {"start of the year 10000", "UPDATE meeting_stop_jobs SET meeting_start_ms = 253402300800000, "
                                    "ended_at_ms = 253402300800000"},
        {"end before start", "UPDATE meeting_stop_jobs SET ended_at_ms = meeting_start_ms - 1"},
        {"claim fields outside a claim", "UPDATE meeting_stop_jobs SET claim_owner = 'w'"},
        {"decision while promoting", "UPDATE meeting_stop_jobs SET save_decision = 'save'"},
        {"recovery decision beside a context",
         "UPDATE meeting_stop_jobs SET recovery_save_decision = 'save', transcription_backend = 'b', "
         "transcription_model = 'm', transcription_language = 'en'"},
        {"one empty context value", "UPDATE meeting_stop_jobs SET transcription_backend = 'b', "
                                    "transcription_language = 'en'"},
        {"context value of 513 bytes", "UPDATE meeting_stop_jobs SET transcription_backend = printf('%.513c', 'b'), "
                                       "transcription_model = 'm', transcription_language = 'en'"},
        {"timing without its chunk", "UPDATE meeting_stop_jobs SET last_system_chunk_start_sample = 0, "
                                     "last_system_chunk_sample_count = 1"},
        {"chunk without timing", "UPDATE meeting_stop_jobs SET last_mic_chunk_start_sample = NULL, "
                                 "last_mic_chunk_sample_count = NULL"},
        {"timing past the largest sample", "UPDATE meeting_stop_jobs SET last_mic_chunk_start_sample = "
                                           "9223372036854775807 - 7999"},
        {"target identity while promoting", "UPDATE meeting_stop_job_media SET target_device = 1, target_inode = 2"},
        {"source inode zero", "UPDATE meeting_stop_job_media SET source_inode = 0"},
        {"non-canonical path", "UPDATE meeting_stop_job_media SET target_path = target_path || '/.' "
                               "WHERE role = 'raw_mic'"},
        {"unknown role", "UPDATE meeting_stop_job_media SET role = 'raw-mic' WHERE role = 'raw_mic'"},
        {"upper-case digest", "UPDATE meeting_stop_job_media SET sha256 = upper(sha256)"},
        {"size stored as text", "UPDATE meeting_stop_job_media SET byte_count = '4 KiB'"},
    };
    for (const auto& [name, mutation] : cases) {
        const MeetingStopJobCreation job = creation(insertMeeting(), {Role::rawMic, Role::lastMicChunk});
        EXPECT_THROW(readAfter(mutation, job), MeetingStopJobContentError) << name;
    }
}

TEST_F(StopJobRowStorage, BoundaryValuesReadBack) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"last millisecond of 9999", "UPDATE meeting_stop_jobs SET meeting_start_ms = 253402300799999, "
                                     "ended_at_ms = 253402300799999"},
        {"timing up to the largest sample", "UPDATE meeting_stop_jobs SET last_mic_chunk_start_sample = "
                                            "9223372036854775807 - 8000"},
        {"context value of 512 bytes", "UPDATE meeting_stop_jobs SET transcription_backend = printf('%.512c', 'b'), "
                                       "transcription_model = 'm', transcription_language = 'en'"},
        {"source device zero", "UPDATE meeting_stop_job_media SET source_device = 0"},
    };
    for (const auto& [name, mutation] : cases) {
        const MeetingStopJobCreation job = creation(insertMeeting(), {Role::rawMic, Role::lastMicChunk});
        EXPECT_NO_THROW(readAfter(mutation, job)) << name;
    }
}

TEST_F(StopJobRowStorage, DeviceAndInodeNumbersKeepAll64Bits) {
    MeetingStopJobCreation job = creation(insertMeeting());
    job.media[0].sourceDevice = std::numeric_limits<std::uint64_t>::max();
    job.media[0].sourceInode = 1ull << 63;
    store_.createMeetingStopJob(job);
    std::vector<MeetingStopMediaTargetReceipt> receipts = receiptsFor(job);
    receipts[0].targetDevice = 0;
    receipts[0].targetInode = (1ull << 63) + 5;
    store_.markMeetingStopJobReady(job.jobID, job.sessionID, job.meetingID, receipts);
    const MeetingStopJobMedia media = store_.meetingStopJob(job.jobID)->media[0];
    EXPECT_EQ(media.sourceDevice, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(media.sourceInode, 1ull << 63);
    EXPECT_EQ(media.targetDevice, 0u);
    EXPECT_EQ(media.targetInode, (1ull << 63) + 5);
    EXPECT_EQ(sqlInt("SELECT source_device FROM meeting_stop_job_media"), -1);
}

TEST_F(StopJobRowStorage, InvalidCreationsAreRefusedBeforeTheLibraryIsTouched) {
    using Change = std::function<void(MeetingStopJobCreation&)>;
    const std::vector<std::pair<const char*, Change>> cases = {
        {"meeting id 0", [](auto& c) { c.meetingID = 0; }},
        {"end before start", [](auto& c) { c.endedAt = c.meetingStart - std::chrono::duration<double>(1); }},
        {"start beyond the year 9999", [](auto& c) { c.meetingStart = c.endedAt = dateFromSecondsSince1970(3e11); }},
        {"no media", [](auto& c) { c.media.clear(); c.lastMicChunkTiming.reset(); }},
        {"timing without its chunk", [](auto& c) { c.lastSystemChunkTiming = MeetingStopChunkTiming{0, 1}; }},
        {"chunk without timing", [](auto& c) { c.lastMicChunkTiming.reset(); }},
        {"empty chunk", [](auto& c) { c.lastMicChunkTiming->sampleCount = 0; }},
        {"shared source file", [](auto& c) { c.media[1].sourceInode = c.media[0].sourceInode; }},
        {"target is another source", [](auto& c) { c.media[1].targetPath = c.media[0].sourcePath; }},
        {"relative source", [](auto& c) { c.media[0].sourcePath = "sources/raw_mic.wav"; }},
        {"trailing separator", [](auto& c) { c.media[0].targetPath += "/"; }},
        {"empty file", [](auto& c) { c.media[0].byteCount = 0; }},
        {"inode zero", [](auto& c) { c.media[0].sourceInode = 0; }},
        {"short digest", [](auto& c) { c.media[0].sha256.pop_back(); }},
        {"empty context value", [](auto& c) { c.transcriptionContext = MeetingStopTranscriptionContext{"b", "", "en"}; }},
    };
    const std::int64_t meeting = insertMeeting();
    for (const auto& [name, change] : cases) {
        MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::lastMicChunk});
        change(job);
        EXPECT_THROW(store_.createMeetingStopJob(job), MeetingStopJobContentError) << name;
    }
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_stop_jobs"), 0);
}

TEST_F(StopJobRowStorage, RepeatedCreationMatchesSeedsByRole) {
    MeetingStopJobCreation job = creation(insertMeeting(), {Role::rawMic, Role::systemAudio});
    store_.createMeetingStopJob(job);
    std::swap(job.media[0], job.media[1]);
    EXPECT_NO_THROW(store_.createMeetingStopJob(job));
    // A promoting job whose media row already has a target identity is not the same creation.
    sql("UPDATE meeting_stop_job_media SET target_device = 1, target_inode = 2 WHERE role = 'raw_mic'");
    EXPECT_THROW(store_.createMeetingStopJob(job), MeetingStopJobContentError);
}

}  // namespace
}  // namespace tandrel
