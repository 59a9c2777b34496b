#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "StopDurabilityFixture.hpp"
#include "Support/ForkedChild.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using testing::wav;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;
using Store = MeetingStopMediaDurabilityStore;

struct Interrupted {};

// One stop of its own meeting, interrupted where the test says.
struct Stop {
    std::int64_t meetingID = 0;
    MeetingStopMediaArming arming;
    fs::path directory() const { return arming.directoryURL; }
};

class MeetingStopReconciliationTests : public testing::StopDurabilityFixture {
protected:
    MeetingStopReconciliationTests() : library_(support() / "recorder.db") { library_.prepareForUse(); }

    // Arms a meeting with a last microphone chunk, the microphone and the system audio, and runs the
    // stop's plan until `interruptAfter` (or to its end).
    Stop stop(std::optional<Kind> interruptAfter, MeetingRecordingSavePolicy policy = MeetingRecordingSavePolicy::always) {
        Stop made;
        made.meetingID = library_.createLiveMeeting("Weekly sync", std::nullopt, testing::kMeetingStart, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        const std::string prefix = std::to_string(made.meetingID) + "-";
        const fs::path chunkFile = writeSource(prefix + "chunk.wav", wav(3));
        const fs::path mic = writeSource(prefix + "mic.wav", wav(10));
        const fs::path system = writeSource(prefix + "system.wav", wav(8, 's'));
        made.arming = store().arm(UUID::random(), UUID::random(), made.meetingID, policy,
                                  snapshot({{Role::lastMicChunk, chunkFile}, {Role::rawMic, mic}, {Role::systemAudio, system}}),
                                  MeetingStopTranscriptionContext{"whisper", "base.en", "en"});
        StopCheckpoint::HaltArtifacts halt;
        halt.meetingStart = testing::kMeetingStart;
        halt.endTime = testing::kMeetingStart + std::chrono::duration<double>(60);
        halt.lastChunkTiming = MeetingChunkTimingSnapshot{4800, 3};
        halt.lastRawMicURL = chunkFile;
        halt.rawStreamingMicURL = mic;
        halt.systemAudioURL = system;
        try {
            store([&](const MeetingStopMediaFileBoundary& boundary) {
                if (interruptAfter && boundary.kind == *interruptAfter) throw Interrupted{};
            }).preparePlan(made.arming, halt);
        } catch (const Interrupted&) {
        }
        return made;
    }

    void resume() { store().resumePromotingJobsInDatabase(library_, [](const std::exception_ptr&) { return false; }); }
    std::set<std::int64_t> reconcile() {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
        return store().reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(library_);
    }
    std::optional<MeetingStopJob> job(const Stop& stop) { return library_.meetingStopJob(stop.arming.jobID); }

    // Claims the ready job and completes it without a recording, the way recovery does.
    void complete(const Stop& stop) {
        const auto claimed = library_.claimMeetingStopJob(stop.arming.jobID, "test-owner", dateFromSecondsSince1970(2e9), 300);
        ASSERT_TRUE(claimed);
        library_.setMeetingStopJobSaveDecision(claimed->token, MeetingStopSaveDecision::discard, dateFromSecondsSince1970(2e9));
        MeetingStopCompletion completion;
        completion.jobID = stop.arming.jobID;
        completion.sessionID = stop.arming.sessionID;
        completion.meetingID = stop.meetingID;
        completion.title = "Weekly sync";
        completion.startTime = claimed->job.meetingStart;
        completion.endTime = claimed->job.endedAt;
        library_.completeRecoveredMeetingStopJob(completion, claimed->token, dateFromSecondsSince1970(2e9));
    }

    DictationStore library_;
};

TEST_F(MeetingStopReconciliationTests, AStopLeftAtItsIntentBecomesAReadyJobInOnePassAndASecondChangesNothing) {
    const Stop interrupted = stop(Kind::afterIntentManifestRename);
    EXPECT_EQ(reconcile(), std::set<std::int64_t>{interrupted.meetingID}) << "halted without a job is reported";
    EXPECT_FALSE(job(interrupted)) << "no job before the media are proven";

    resume();
    const auto ready = job(interrupted);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->state, MeetingStopJobState::ready);
    ASSERT_EQ(ready->media.size(), 3u);
    for (const MeetingStopJobMedia& medium : ready->media) {
        EXPECT_TRUE(medium.targetDevice && medium.targetInode) << rawValue(medium.role);
        EXPECT_TRUE(fs::exists(medium.targetPath));
    }
    const MeetingStopManifest halted = store().loadManifest(interrupted.directory() / "stop-job-halted.json", "halted");
    EXPECT_EQ(halted.media.front().role, "last_mic_chunk") << "sorted by role text";
    EXPECT_FALSE(halted.media.front().sha256) << "sizes only until promoting";
    const auto files = testing::directoryNames(interrupted.directory());

    resume();
    EXPECT_EQ(job(interrupted), ready);
    EXPECT_EQ(testing::directoryNames(interrupted.directory()), files);
    EXPECT_TRUE(reconcile().empty()) << "a ready job is proven against its files and needs nothing";
}

TEST_F(MeetingStopReconciliationTests, APromotingManifestWithoutAJobIsRecordedAtStartUp) {
    const Stop interrupted = stop(Kind::afterPromotingManifestRename, MeetingRecordingSavePolicy::prompt);
    EXPECT_TRUE(reconcile().empty());
    const auto recorded = job(interrupted);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->state, MeetingStopJobState::promoting);
    EXPECT_EQ(recorded->savePolicy, MeetingRecordingSavePolicy::prompt);
    EXPECT_EQ(recorded->transcriptionContext, (MeetingStopTranscriptionContext{"whisper", "base.en", "en"}));
    EXPECT_EQ(recorded->lastMicChunkTiming, (MeetingStopChunkTiming{4800, 3}));
    EXPECT_TRUE(reconcile().empty()) << "the recorded job is proven the second time";
}

TEST_F(MeetingStopReconciliationTests, ACompletedJobsMediaManifestsAndFoldersAreRemoved) {
    for (const bool atStartUp : {true, false}) {
        SCOPED_TRACE(atStartUp ? "start-up reconciliation" : "resumption pass");
        const Stop done = stop(std::nullopt, MeetingRecordingSavePolicy::never);
        resume();
        complete(done);
        const auto media = job(done)->media;
        if (atStartUp) {
            EXPECT_TRUE(reconcile().empty());
        } else {
            resume();
        }
        EXPECT_FALSE(fs::exists(done.directory()));
        EXPECT_FALSE(fs::exists(done.directory().parent_path())) << "the emptied meeting folder goes with it";
        EXPECT_TRUE(fs::exists(support() / "meeting-recovery"));
        for (const MeetingStopJobMedia& medium : media) {
            EXPECT_FALSE(fs::exists(medium.sourcePath)) << medium.sourcePath;
            EXPECT_FALSE(fs::exists(medium.targetPath)) << medium.targetPath;
        }
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
        EXPECT_TRUE(store().unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld().empty());
    }
}

TEST_F(MeetingStopReconciliationTests, OneBadStopAmongThreeLeavesTheOtherTwoReconciled) {
    const Stop first = stop(Kind::afterPromotingManifestRename);
    const Stop corrupt = stop(Kind::afterPromotingManifestRename);
    const Stop last = stop(Kind::afterPromotingManifestRename);
    const fs::path bad = corrupt.directory() / "stop-job-promoting.json";
    std::string bytes = testing::readTextFile(bad);
    bytes[bytes.size() / 2] ^= 1;
    testing::writeTextFile(bad, bytes);
    ::chmod(bad.c_str(), 0600);

    testing::StandardErrorCapture log;
    EXPECT_EQ(reconcile(), std::set<std::int64_t>{corrupt.meetingID}) << "kept from the stale-meeting recovery";
    EXPECT_NE(log.finish().find("meeting_stop_manifest_job_quarantined"), std::string::npos);
    EXPECT_TRUE(job(first));
    EXPECT_TRUE(job(last));
    EXPECT_FALSE(job(corrupt));
    EXPECT_EQ(testing::readTextFile(bad), bytes) << "the bad stop is left as it is";
}

TEST_F(MeetingStopReconciliationTests, AStopThatContradictsItsFilesIsSkippedAndTheOthersGoOn) {
    // Each stop is broken after its promoting manifest and before start-up looks at it.
    const std::vector<std::pair<std::string, std::function<void(const Stop&)>>> faults{
        {"source rewritten in place", [&](const Stop& broken) {
             testing::writeTextFile(trusted() / (std::to_string(broken.meetingID) + "-mic.wav"), wav(10, 'z'));
         }},
        {"meeting row gone", [&](const Stop& broken) { library_.deleteMeeting(broken.meetingID); }},
    };
    for (const auto& [name, breakIt] : faults) {
        SCOPED_TRACE(name);
        const Stop broken = stop(Kind::afterPromotingManifestRename);
        const Stop healthy = stop(Kind::afterPromotingManifestRename);
        breakIt(broken);
        testing::StandardErrorCapture log;
        EXPECT_EQ(reconcile(), std::set<std::int64_t>{broken.meetingID});
        EXPECT_NE(log.finish().find("meeting_stop_manifest_recovery_quarantined"), std::string::npos);
        EXPECT_FALSE(job(broken));
        EXPECT_TRUE(job(healthy));
        fs::remove_all(broken.directory());
    }
}

TEST_F(MeetingStopReconciliationTests, ALibraryFailureStillEndsTheReconciliation) {
    stop(Kind::afterPromotingManifestRename);
    library_.withDatabase([](sqlite3* db) { sqlite3_exec(db, "DROP TABLE meeting_stop_job_media", nullptr, nullptr, nullptr); });
    EXPECT_ANY_THROW(reconcile());
}

TEST_F(MeetingStopReconciliationTests, ProtectedPathsAreTheUnionOfTheManifestsOnDisk) {
    const Stop first = stop(Kind::afterIntentManifestRename);
    const Stop second = stop(std::nullopt);
    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
    const std::set<std::string> paths = store().protectedManifestPathsAssumingRecoveryLeaseHeld();
    for (const Stop* one : {&first, &second}) {
        for (const auto& [role, target] : one->arming.targetURLs) {
            EXPECT_TRUE(paths.count(target.string())) << target;
        }
        for (const auto& [role, source] : one->arming.sourceURLs) {
            EXPECT_TRUE(paths.count(source.string())) << source;
        }
    }
}

TEST_F(MeetingStopReconciliationTests, TheResumptionDefersOneStopAndHandlesTheRest) {
    const std::vector<std::pair<std::string, std::function<void(const Stop&)>>> faults{
        {"last chunk with one frame more", [&](const Stop& broken) {
             const fs::path file = trusted() / (std::to_string(broken.meetingID) + "-chunk.wav");
             fs::remove(file);
             writeSource(file.filename().string(), wav(4));
         }},
        {"source replaced by another file", [&](const Stop& broken) {
             const fs::path file = trusted() / (std::to_string(broken.meetingID) + "-mic.wav");
             const fs::path other = writeSource("other.wav", wav(10));
             fs::rename(other, file);
         }},
    };
    for (const auto& [name, breakIt] : faults) {
        SCOPED_TRACE(name);
        const Stop broken = stop(Kind::afterIntentManifestRename);
        const Stop healthy = stop(Kind::afterIntentManifestRename);
        breakIt(broken);
        testing::StandardErrorCapture log;
        resume();
        EXPECT_NE(log.finish().find("meeting_stop_promotion_recovery_deferred"), std::string::npos);
        EXPECT_FALSE(fs::exists(broken.directory() / "stop-job-halted.json")) << "nothing published for it";
        EXPECT_FALSE(job(broken));
        ASSERT_TRUE(job(healthy));
        EXPECT_EQ(job(healthy)->state, MeetingStopJobState::ready);
        fs::remove_all(broken.directory());
    }
}

TEST_F(MeetingStopReconciliationTests, AJobLeaseHeldElsewhereDefersThatStopOnly) {
    const Stop busy = stop(Kind::afterPromotingManifestRename);
    const Stop free = stop(Kind::afterPromotingManifestRename);
    {
        const MeetingStopJobLease held = MeetingStopJobLease::acquire(support(), busy.arming.jobID);
        resume();
        EXPECT_EQ(job(busy)->state, MeetingStopJobState::promoting) << "recorded, not promoted";
        EXPECT_EQ(job(free)->state, MeetingStopJobState::ready);
    }
    resume();
    EXPECT_EQ(job(busy)->state, MeetingStopJobState::ready) << "the next pass finishes it";
}

TEST_F(MeetingStopReconciliationTests, ALibraryFailureEndsTheResumptionAndReleasesTheLease) {
    stop(Kind::afterPromotingManifestRename);
    library_.withDatabase([](sqlite3* db) { sqlite3_exec(db, "DROP TABLE meeting_stop_job_media", nullptr, nullptr, nullptr); });
    EXPECT_ANY_THROW(store().resumePromotingJobsInDatabase(library_, [](const std::exception_ptr&) { return true; }));
    EXPECT_NO_THROW(MeetingStopRecoveryLease::acquire(support()));
}

TEST_F(MeetingStopReconciliationTests, AStopOnlyArmedIsLeftUntouched) {
    const Stop armed = stop(Kind::afterIntentManifestRename);
    fs::remove(armed.directory() / "stop-job-intent.json");
    const auto before = testing::directoryNames(armed.directory());
    resume();
    EXPECT_EQ(testing::directoryNames(armed.directory()), before);
    EXPECT_FALSE(job(armed));
}

// --- Stops a dead process left armed ---

class MeetingStopArmedOnlyReconciliationTests : public MeetingStopReconciliationTests {
protected:
    // A stop whose process died after arming: only the armed manifest is on disk.
    Stop armedOnly() {
        Stop made = stop(Kind::afterIntentManifestRename);
        fs::remove(made.directory() / "stop-job-intent.json");
        library_.appendLiveTranscriptCheckpoints(made.meetingID, {{"00:01", "You", 1, 2, "hello there"}});
        return made;
    }
    fs::path source(const Stop& made, const std::string& name) const {
        return trusted() / (std::to_string(made.meetingID) + "-" + name);
    }
    fs::path meetingFolder(const Stop& made) const { return made.directory().parent_path(); }
    // Leaves the armed recordings with a header and no audio, in place.
    void emptyRecordings(const Stop& made) const {
        const auto header = WavWriter::header(0);
        for (const char* name : {"mic.wav", "system.wav"}) {
            std::fstream file(source(made, name), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            file << std::string(header.begin(), header.end());
        }
    }
};

// The stop of a process killed right after arming goes on from the recordings it armed: the
// meeting is transcribed again from all of its audio, not left failed with a partial transcript.
TEST_F(MeetingStopArmedOnlyReconciliationTests, AStopWithItsRecordingsGoesOnFromThemAndASourceGoneOrReplacedIsLeftOut) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases{
        {"kept", [](const fs::path&) {}},
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"replaced", [](const fs::path& file) {
             // Written before the old one goes, so that it cannot reuse its inode.
             testing::writeTextFile(file.string() + ".new", wav(8, 'r'));
             fs::rename(file.string() + ".new", file);
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        const Stop made = armedOnly();
        const fs::path system = source(made, "system.wav");
        change(system);
        EXPECT_EQ(reconcile(), std::set<std::int64_t>{made.meetingID}) << "the stop owns its meeting";
        EXPECT_EQ(library_.meeting(made.meetingID)->status, MeetingStatus::recording);
        EXPECT_TRUE(library_.pendingMeetingMediaDeletionPaths().empty());
        resume();
        const auto ready = job(made);
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->state, MeetingStopJobState::ready);
        std::map<Role, std::string> promoted;
        for (const MeetingStopJobMedia& medium : ready->media) {
            promoted[medium.role] = testing::readTextFile(medium.targetPath);
        }
        std::map<Role, std::string> expected{{Role::rawMic, wav(10)}};
        if (name == "kept") {
            expected[Role::systemAudio] = wav(8, 's');
        }
        EXPECT_EQ(promoted, expected) << "the last chunk is inside the whole recording";
        EXPECT_EQ(ready->transcriptionContext, (MeetingStopTranscriptionContext{"whisper", "base.en", "en"}));
    }
}

// The recordings of a stop interrupted right after arming (or of a recording cut by a crash) were
// still being written: their headers state less than they hold. The stop goes on with every sample.
TEST_F(MeetingStopArmedOnlyReconciliationTests, RecordingsCutWhileWrittenGoOnWithEverySampleTheyHold) {
    const Stop made = armedOnly();
    const auto streamingHeader = WavWriter::header(0);
    const std::string samples(3 * 16000 * 2, '\x21');
    for (const char* name : {"mic.wav", "system.wav"}) {
        // Rewritten in place: the armed file keeps its identity.
        std::fstream file(source(made, name), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        file << std::string(streamingHeader.begin(), streamingHeader.end()) << samples;
    }
    reconcile();
    resume();
    const auto ready = job(made);
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->media.size(), 2u);
    for (const MeetingStopJobMedia& medium : ready->media) {
        EXPECT_EQ(WavReader::readFloatMonoWAV(medium.targetPath).samples.size(), 48000u) << medium.targetPath;
    }
    EXPECT_GT(ready->endedAt, testing::kMeetingStart) << "it ends when its recordings were last written";
}

// Without any audio left there is nothing to transcribe: the meeting is failed with its checkpoints.
TEST_F(MeetingStopArmedOnlyReconciliationTests, AStopWhoseRecordingsHoldNoAudioFailsItsMeetingWithTheCheckpoints) {
    const Stop made = armedOnly();
    emptyRecordings(made);
    EXPECT_TRUE(reconcile().empty());
    const auto meeting = library_.meeting(made.meetingID);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::failed);
    EXPECT_EQ(meeting->rawTranscript, library_.liveTranscriptCheckpointText(made.meetingID));
    EXPECT_FALSE(fs::exists(made.directory()));
    EXPECT_FALSE(job(made));
}

TEST_F(MeetingStopArmedOnlyReconciliationTests, AStopWhoseJobLeaseAnotherProcessHoldsIsLeftToThatPlanner) {
    const Stop made = armedOnly();
    const auto before = testing::directoryNames(made.directory());
    testing::ForkedChild planner([&](testing::ForkedChild::Steps& steps) {
        const MeetingStopJobLease lease = MeetingStopJobLease::acquire(support(), made.arming.jobID);
        steps.stop("planning");
    });
    ASSERT_EQ(planner.nextReport(), "planning");
    EXPECT_EQ(reconcile(), std::set<std::int64_t>{made.meetingID});
    EXPECT_EQ(library_.meeting(made.meetingID)->status, MeetingStatus::recording);
    EXPECT_EQ(testing::directoryNames(made.directory()), before);
    EXPECT_TRUE(library_.pendingMeetingMediaDeletionPaths().empty());

    planner.kill();
    EXPECT_EQ(reconcile(), std::set<std::int64_t>{made.meetingID});
    EXPECT_TRUE(fs::exists(made.directory() / "stop-job-intent.json")) << "once its planner is dead, the stop goes on";
}

TEST_F(MeetingStopArmedOnlyReconciliationTests, AStartThatDiedBeforeTheManifestWentRemovesItWithoutAnotherCopy) {
    const Stop made = armedOnly();
    emptyRecordings(made);
    const fs::path saved = support().parent_path() / "saved-job";
    fs::copy(made.directory(), saved, fs::copy_options::recursive);
    EXPECT_TRUE(reconcile().empty());
    const auto preserved = library_.meeting(made.meetingID);
    const auto released = library_.pendingMeetingMediaDeletionPaths();
    // The manifest back as if removing it had not happened.
    fs::copy(saved, made.directory(), fs::copy_options::recursive);
    ::chmod(made.directory().c_str(), 0700);

    EXPECT_TRUE(reconcile().empty());
    EXPECT_FALSE(fs::exists(made.directory()));
    EXPECT_EQ(library_.meeting(made.meetingID), preserved);
    EXPECT_EQ(library_.pendingMeetingMediaDeletionPaths(), released);
    EXPECT_TRUE(testing::directoryNames(meetingFolder(made)) == (std::set<std::string>{"mic.wav", "system.wav"}));
}

// --- Completion clean-up of one job folder ---

class MeetingStopCleanupTests : public MeetingStopReconciliationTests {
protected:
    // A finished stop whose media are gone, so that only manifests are left to remove.
    Stop finished() {
        Stop done = stop(std::nullopt);
        for (const auto& [role, target] : done.arming.targetURLs) fs::remove(target);
        for (const char* leftover : {".raw_mic.promoting"}) fs::remove(done.directory() / leftover);
        return done;
    }
    void removeChain(const Stop& done) {
        store().removeManifestChainAfterCompletion(done.directory(), done.arming.jobID, done.arming.sessionID,
                                                   done.meetingID, Store::manifestChain(done.directory()));
    }
};

// Earlier builds left a lock file per ended job and an empty folder per stopped meeting; the start
// removes them, but never a lock a worker holds or a folder that still keeps something.
TEST_F(MeetingStopCleanupTests, LeftoversOfEndedJobsGoAtStartUpWhileHeldLocksAndKeptFilesStay) {
    const Stop running = stop(Kind::afterIntentManifestRename);
    const fs::path root = support() / "meeting-recovery";
    const UUID ended = UUID::random();
    testing::writeTextFile(root / ".job-locks" / ended.lowercaseText(), "");
    fs::create_directory(root / "41");
    fs::create_directory(root / "42");
    testing::writeTextFile(root / "42" / "mic.wav", wav(2));
    testing::ForkedChild worker([&](testing::ForkedChild::Steps& steps) {
        const MeetingStopJobLease lease = MeetingStopJobLease::acquire(support(), running.arming.jobID);
        steps.stop("working");
    });
    ASSERT_EQ(worker.nextReport(), "working");

    {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
        store().removeLeftoversOfEndedJobsAssumingRecoveryLeaseHeld();
    }
    EXPECT_EQ(testing::directoryNames(root / ".job-locks"), std::set<std::string>{running.arming.jobID.lowercaseText()});
    EXPECT_FALSE(fs::exists(root / "41"));
    EXPECT_TRUE(fs::exists(root / "42" / "mic.wav"));
    EXPECT_TRUE(fs::exists(running.directory() / "stop-job-intent.json"));
    worker.kill();
}

TEST_F(MeetingStopCleanupTests, LeftoverPublishingFilesAreRemovedOnlyWhenProven) {
    struct Case {
        std::string name;
        std::function<std::string(const Stop&)> staged;
        bool succeeds;
    };
    const std::vector<Case> cases{
        {"identical to the published manifest",
         [](const Stop& done) { return testing::readTextFile(done.directory() / "stop-job-halted.json"); }, true},
        {"truncated and undecodable",
         [](const Stop& done) { return testing::readTextFile(done.directory() / "stop-job-halted.json").substr(0, 20); }, true},
        {"a different valid manifest",
         [](const Stop& done) { return testing::readTextFile(done.directory() / "stop-job-intent.json"); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Stop done = finished();
        const fs::path staging = done.directory() / ".stop-job-halted.json.publishing";
        std::string bytes = test.staged(done);
        if (test.name == "a different valid manifest") {
            // The intent manifest's bytes under the halted name fail its state check: give it a
            // halted manifest that disagrees on one size instead.
            MeetingStopManifest other = store().loadManifest(done.directory() / "stop-job-halted.json", "halted");
            other.media.front().byteCount = *other.media.front().byteCount + 2;
            bytes = MeetingStopManifestCoding::encodeFile(other);
        }
        testing::writeTextFile(staging, bytes);
        ::chmod(staging.c_str(), 0600);
        if (test.succeeds) {
            EXPECT_NO_THROW(removeChain(done));
            EXPECT_FALSE(fs::exists(done.directory()));
        } else {
            expectFailure([&] { removeChain(done); }, Failure::invalidManifest());
            EXPECT_TRUE(fs::exists(staging));
        }
    }
}

TEST_F(MeetingStopCleanupTests, AnExtraFileKeepsTheArmedManifestAndTheFolder) {
    const Stop done = finished();
    testing::writeTextFile(done.directory() / "notes.txt", "mine");
    expectFailure([&] { removeChain(done); }, Failure::invalidManifest());
    EXPECT_EQ(testing::directoryNames(done.directory()), (std::set<std::string>{"notes.txt", "stop-job-armed.json"}))
        << "the later manifests are removed and stay removed";
}

TEST_F(MeetingStopCleanupTests, AChainWithSomeManifestsGoneIsFinished) {
    const Stop done = finished();
    fs::remove(done.directory() / "stop-job-promoting.json");
    fs::remove(done.directory() / "stop-job-halted.json");
    EXPECT_NO_THROW(removeChain(done));
    EXPECT_FALSE(fs::exists(done.directory()));
}

TEST_F(MeetingStopCleanupTests, AManifestOfAnotherMeetingIsRefusedBeforeItIsRemoved) {
    const Stop done = finished();
    expectFailure(
        [&] {
            store().removeManifestChainAfterCompletion(done.directory(), done.arming.jobID, done.arming.sessionID,
                                                       done.meetingID + 1, Store::manifestChain(done.directory()));
        },
        Failure::invalidManifest());
    EXPECT_TRUE(fs::exists(done.directory() / "stop-job-promoting.json"));
}

}  // namespace
}  // namespace tandrel
