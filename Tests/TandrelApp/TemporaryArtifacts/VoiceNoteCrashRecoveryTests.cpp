// A voice note's whole way from the recorder's file to the library, in a real child process that
// is killed at each of its steps in turn; every time, the next start must recover the note.

#include <gtest/gtest.h>

#include "Support/ForkedChild.hpp"
#include "Support/VoiceNoteRecoveryFixture.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using State = PendingVoiceNoteAudioState;
using testing::kRecoveryKey;
using testing::kStart;
using testing::secondsAfterStart;

constexpr double kSeconds = 1;

class VoiceNoteCrashRecoveryTest : public testing::VoiceNoteRecoveryFixture {
protected:
    fs::path library() const { return root_ / "recorder.db"; }

    void reset() {
        fs::remove_all(recoveryFolder());
        fs::remove_all(recordings());
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(library().string() + suffix);
        }
        fs::create_directories(recordings());
        fs::permissions(recordings(), fs::perms::owner_all);
        // Everything recorded, the header not yet patched: what the recorder leaves at its halt.
        source_ = recordFile("VOICE.wav", kSeconds, false);
    }

    // Every hook of the store is a step at which the child can be killed.
    VoiceNoteRecoveryStoreHooks checkpointing(testing::ForkedChild::Steps& steps) const {
        VoiceNoteRecoveryStoreHooks hooks;
        auto* shared = &steps;
        hooks.beforePersist = [shared] { shared->checkpoint("before persist"); };
        hooks.beforeRemove = [shared] { shared->checkpoint("before remove"); };
        hooks.beforeAudioPersist = [shared] { shared->checkpoint("before audio persist"); };
        hooks.beforeAudioRemove = [shared] { shared->checkpoint("before audio remove"); };
        hooks.backupExcluder = [shared](const fs::path&) { shared->checkpoint("backup exclusion"); };
        hooks.fileSync = [shared](int descriptor) {
            shared->checkpoint("file sync");
            return fsync(descriptor);
        };
        hooks.directorySync = [shared](const fs::path& folder, uid_t user) {
            shared->checkpoint("folder sync");
            VoiceNoteRecoveryStore::syncDirectory(folder, user);
        };
        return hooks;
    }

    // The dictation coordinator's order for one voice note.
    void saveVoiceNote(testing::ForkedChild::Steps& steps) const {
        auto store = makeStore(checkpointing(steps));
        auto lease = store->acquireSessionLease();
        store->armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds), *lease);
        steps.checkpoint("recorder halted");
        store->finalizeAudioAfterHalt(source_, kRecoveryKey, secondsAfterStart(kSeconds), *lease);
        const auto transcript = transcriptRecord("Remember the milk.");
        store->persist(transcript, *lease);
        store->removePendingAudioAfterTextDurable(kRecoveryKey, *lease);
        DictationStore dictations(library());
        dictations.prepareForUse();
        dictations.insertRecoveredVoiceNote(transcript.recoveryKey, transcript.payloadSHA256, transcript.transcript,
                                            transcript.durationSeconds, {transcript.startedAt, transcript.endedAt});
        steps.checkpoint("committed");
        store->remove(transcript.recoveryKey, transcript.payloadSHA256, *lease);
    }

    fs::path source_;
};

TEST_F(VoiceNoteCrashRecoveryTest, TheNextStartRecoversTheVoiceNoteAfterAKillAtAnyStep) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot run a forked child that starts threads, as the library's queue does";
#endif
    const std::string expectedAudio = sha256Of(wavBytes(kSeconds, true));
    std::vector<std::string> killedAt;
    for (int stopAt = 1;; ++stopAt) {
        reset();
        testing::ForkedChild child([this](testing::ForkedChild::Steps& steps) { saveVoiceNote(steps); }, stopAt);
        const auto step = child.nextReport();
        if (!step) {
            ASSERT_EQ(child.wait(), 0) << "the uninterrupted run failed";
            break;
        }
        child.kill();
        killedAt.push_back(*step);
        SCOPED_TRACE("killed at " + *step);

        // The next start: the lease is free again, the audio is completed, the transcript committed.
        auto store = makeStore();
        auto lease = store->acquireSessionLease();
        auto audio = store->loadPendingAudio(*lease, true);
        if (!audio && fs::exists(source_) && !fs::exists(store->fileURL())) {
            // Killed before the store accepted the audio: the recording is untouched and is
            // secured now, as the coordinator does with audio it still owns.
            EXPECT_EQ(testing::readTextFile(source_), wavBytes(kSeconds, false));
            store->armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds), *lease);
            audio = store->finalizeAudioAfterHalt(source_, kRecoveryKey, secondsAfterStart(kSeconds), *lease);
        }
        if (audio) {
            EXPECT_EQ(audio->state, State::finalized);
            EXPECT_EQ(audio->audioSHA256, expectedAudio);
        }
        if (const auto transcript = store->load(*lease)) {
            DictationStore dictations(library());
            dictations.prepareForUse();
            dictations.insertRecoveredVoiceNote(transcript->recoveryKey, transcript->payloadSHA256, transcript->transcript,
                                                transcript->durationSeconds, {transcript->startedAt, transcript->endedAt});
            store->removePendingAudioAfterTextDurable(kRecoveryKey, *lease);
            store->remove(transcript->recoveryKey, transcript->payloadSHA256, *lease);
            EXPECT_EQ(dictations.dictationCount(), 1);
        } else if (audio) {
            // The transcript never became durable; the audio is what remains of the note.
            EXPECT_TRUE(fs::exists(finalizedFile()));
            store->removePendingAudioAfterTextDurable(kRecoveryKey, *lease);
        } else {
            DictationStore dictations(library());
            dictations.prepareForUse();
            EXPECT_EQ(dictations.dictationCount(), 1);  // everything had been done
        }
        // A kill between writing a record's temporary file and renaming it leaves that file behind;
        // nothing reads it. Everything else is gone.
        std::set<std::string> remaining;
        for (const std::string& name : testing::directoryNames(recoveryFolder())) {
            if (!name.ends_with(".tmp")) {
                remaining.insert(name);
            }
        }
        EXPECT_EQ(remaining, (std::set<std::string>{".mutation.lock", ".session.lock"}));
        EXPECT_FALSE(fs::exists(source_));
    }
    // Every kind of step was a kill point.
    for (const char* kind : {"before audio persist", "recorder halted", "file sync", "folder sync", "backup exclusion",
                             "before persist", "before audio remove", "committed", "before remove"}) {
        EXPECT_TRUE(std::any_of(killedAt.begin(), killedAt.end(), [kind](const std::string& step) { return step.rfind(kind, 0) == 0; }))
            << kind;
    }
}

}  // namespace
}  // namespace tandrel
