#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "TandrelApp/TemporaryArtifacts/Support/ForkedChild.hpp"
#include "TandrelApp/TemporaryArtifacts/Support/VoiceNoteRecoveryFixture.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::kRecoveryKey;
using testing::kStart;
using testing::secondsAfterStart;

constexpr double kSeconds = 1;
constexpr const char* kText = "Remember the milk.";

// The coordinator as voice-note recovery sees it, over a real library file.
class LibraryEnvironment final : public DictationVoiceNoteRecoveryEnvironment {
public:
    explicit LibraryEnvironment(const fs::path& library) : store_(library) { store_.prepareForUse(); }

    bool available = true;
    bool voiceNote = true;
    bool streaming = false;
    std::vector<DatabaseUnavailableReasonCode> transitions;

    bool isDatabaseAvailable() const override { return available; }
    bool requireDatabaseAvailable(DatabaseActionBoundary) override { return available; }
    DictationStore& dictationStore() override { return store_; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override { transitions.push_back(reason); }
    bool isVoiceNoteOutput() const override { return voiceNote; }
    bool isStreamingSessionRunning() const override { return streaming; }

private:
    DictationStore store_;
};

class DictationVoiceNoteRecoveryTest : public testing::VoiceNoteRecoveryFixture {
protected:
    fs::path library() const { return root_ / "library.db"; }
    fs::path kept() const { return support() / "Unfinished Voice Notes" / (std::string(kRecoveryKey) + ".wav"); }
    UUID key() const { return *UUID::fromText(kRecoveryKey); }

    void reset() {
        for (const fs::path& folder : {recoveryFolder(), recordings(), kept().parent_path()}) {
            fs::remove_all(folder);
        }
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(library().string() + suffix);
        }
        fs::create_directories(recordings());
        fs::permissions(recordings(), fs::perms::owner_all);
        // Everything recorded, the header not yet patched: what the recorder leaves at its halt.
        source_ = recordFile("VOICE.wav", kSeconds, false);
    }

    // One streaming Voice Note the way the coordinator drives it: armed before the halt,
    // finalised after, then its text persisted. Every record step from the halt on is a point to
    // be killed at (the store's own crash tests kill it at every sync too); before the halt the
    // recording is only the recorder's file and Quit is refused.
    void recordVoiceNote(testing::ForkedChild::Steps& steps) {
        VoiceNoteRecoveryStoreHooks hooks;
        auto halted = std::make_shared<bool>(false);
        const auto step = [shared = &steps, halted](const char* name) {
            if (*halted) {
                shared->checkpoint(name);
            }
        };
        hooks.beforePersist = [step] { step("before persist"); };
        hooks.beforeRemove = [step] { step("before remove"); };
        hooks.beforeAudioPersist = [step] { step("before audio persist"); };
        hooks.beforeAudioRemove = [step] { step("before audio remove"); };
        auto store = makeStore(std::move(hooks));
        LibraryEnvironment environment(library());
        DictationVoiceNoteRecovery recovery(*store, environment, kept().parent_path());
        if (!recovery.prepareOwnershipForStart()) {
            throw std::runtime_error("the start was refused");
        }
        environment.streaming = true;
        if (!recovery.armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds))) {
            throw std::runtime_error("the audio was not armed");
        }
        *halted = true;
        steps.checkpoint("halted");
        recovery.finalizeAudioAfterHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds));
        steps.checkpoint("finalised");
        if (!recovery.persistStoppedTranscript(kText, kSeconds, kStart, secondsAfterStart(kSeconds), key())) {
            throw std::runtime_error("the text was not stored");
        }
    }

    // The next start of the application, as a fresh process would do it.
    std::vector<DictationRecord> startAgain() {
        auto store = makeStore();
        LibraryEnvironment environment(library());
        DictationVoiceNoteRecovery recovery(*store, environment, kept().parent_path());
        recovery.recoverAtStartup();
        EXPECT_FALSE(recovery.holdsSessionLease());
        EXPECT_TRUE(recovery.canTerminateApplicationSafely());
        return environment.dictationStore().recentDictations(10, 0);
    }

    std::set<std::string> recoveryFolderNames() const {
        std::set<std::string> names;
        for (const std::string& name : testing::directoryNames(recoveryFolder())) {
            if (!name.ends_with(".tmp")) {
                names.insert(name);
            }
        }
        return names;
    }

    fs::path source_;
};

TEST_F(DictationVoiceNoteRecoveryTest, AVoiceNoteKilledAtAnyStepFromTheHaltOnIsKeptExactlyOnceAtTheNextStart) {
    const std::string wholeAudio = sha256Of(wavBytes(kSeconds, true));
    std::vector<std::string> inserted;
    std::vector<std::string> released;
    for (int stopAt = 1;; ++stopAt) {
        reset();
        testing::ForkedChild child([this](testing::ForkedChild::Steps& steps) { recordVoiceNote(steps); }, stopAt);
        const std::optional<std::string> step = child.nextReport();
        if (!step) {
            ASSERT_EQ(child.wait(), 0) << "the uninterrupted run failed";
            break;
        }
        child.kill();
        SCOPED_TRACE("killed at " + *step);

        const std::vector<DictationRecord> rows = startAgain();
        const bool keptAudio = fs::exists(kept());
        // The note is either in the library, once, or, when its text never became durable, its
        // whole audio is kept outside the store.
        ASSERT_EQ(rows.size() + (keptAudio ? 1u : 0u), 1u);
        if (keptAudio) {
            EXPECT_EQ(sha256Of(testing::readTextFile(kept())), wholeAudio);
            released.push_back(*step);
        } else {
            EXPECT_EQ(rows[0].rawText, kText);
            inserted.push_back(*step);
        }
        EXPECT_EQ(recoveryFolderNames(), (std::set<std::string>{".mutation.lock", ".session.lock"}));
        EXPECT_FALSE(fs::exists(source_));

        // A second start finds nothing more to do.
        EXPECT_EQ(startAgain().size(), rows.size());
    }
    EXPECT_FALSE(inserted.empty());
    EXPECT_FALSE(released.empty());
    for (const char* textStep : {"before remove"}) {
        EXPECT_TRUE(std::any_of(inserted.begin(), inserted.end(), [textStep](const std::string& step) { return step.rfind(textStep, 0) == 0; }))
            << textStep;
    }
    for (const char* audioStep : {"halted", "finalised"}) {
        EXPECT_TRUE(std::any_of(released.begin(), released.end(), [audioStep](const std::string& step) { return step.rfind(audioStep, 0) == 0; }))
            << audioStep;
    }
}

TEST_F(DictationVoiceNoteRecoveryTest, AStopThatEndedWithoutTextNoLongerRefusesTheNextVoiceNote) {
    reset();
    auto store = makeStore();
    LibraryEnvironment environment(library());
    DictationVoiceNoteRecovery recovery(*store, environment, kept().parent_path());
    ASSERT_TRUE(recovery.prepareOwnershipForStart());
    environment.streaming = true;
    ASSERT_TRUE(recovery.armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds)));
    recovery.finalizeAudioAfterHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds));
    EXPECT_FALSE(recovery.releaseUnfinishedAudio()) << "while the note runs its text may still come";
    // The stop ends incomplete: no text is persisted, the session ends, the mode is reset.
    environment.streaming = false;
    environment.voiceNote = false;
    EXPECT_TRUE(recovery.canTerminateApplicationSafely());

    testing::StandardErrorCapture capture;
    environment.voiceNote = true;
    EXPECT_TRUE(recovery.prepareOwnershipForStart());
    EXPECT_NE(capture.finish().find("voice_note_unfinished_audio_released"), std::string::npos);
    EXPECT_EQ(sha256Of(testing::readTextFile(kept())), sha256Of(wavBytes(kSeconds, true)));
    EXPECT_EQ(recovery.audioOwnership(), VoiceNoteAudioOwnership{});

    // The next note goes all the way into the library.
    source_ = recordFile("NEXT.wav", kSeconds, false);
    const UUID next = UUID::random();
    environment.streaming = true;
    ASSERT_TRUE(recovery.armAudioBeforeHalt(source_, next.lowercaseText(), kStart, secondsAfterStart(kSeconds)));
    recovery.finalizeAudioAfterHalt(source_, next.lowercaseText(), kStart, secondsAfterStart(kSeconds));
    EXPECT_TRUE(recovery.persistStoppedTranscript(kText, kSeconds, kStart, secondsAfterStart(kSeconds), next));
    EXPECT_EQ(environment.dictationStore().dictationCount(), 1);
    EXPECT_FALSE(recovery.holdsSessionLease());
}

TEST_F(DictationVoiceNoteRecoveryTest, QuitWaitsOnlyForWhatIsNotYetDurable) {
    reset();
    auto store = makeStore();
    LibraryEnvironment environment(library());
    DictationVoiceNoteRecovery recovery(*store, environment, kept().parent_path());
    EXPECT_TRUE(recovery.canTerminateApplicationSafely()) << "nothing recorded";

    ASSERT_TRUE(recovery.prepareOwnershipForStart());
    environment.streaming = true;
    EXPECT_FALSE(recovery.canTerminateApplicationSafely()) << "recording, the audio only in the recorder's file";

    // A file outside the trusted root cannot be armed: the halt is refused and the file is the only copy.
    const fs::path stray = root_ / "stray.wav";
    testing::writeTextFile(stray, wavBytes(kSeconds, false));
    EXPECT_FALSE(recovery.armAudioBeforeHalt(stray, kRecoveryKey, kStart, secondsAfterStart(kSeconds)));
    EXPECT_TRUE(std::holds_alternative<VoiceNoteAudioOwnership::Source>(recovery.audioOwnership().value));
    EXPECT_FALSE(recovery.canTerminateApplicationSafely());

    // Armed and finalised, then the library goes away before the text reaches it.
    ASSERT_TRUE(recovery.armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds)));
    recovery.finalizeAudioAfterHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds));
    environment.available = false;
    EXPECT_FALSE(recovery.persistStoppedTranscript(kText, kSeconds, kStart, secondsAfterStart(kSeconds), key()));
    environment.streaming = false;
    EXPECT_TRUE(recovery.pendingRecoveryIsDurable());
    EXPECT_TRUE(recovery.canTerminateApplicationSafely()) << "the staged text survives the quit";
}

TEST_F(DictationVoiceNoteRecoveryTest, TheLibraryStartUpInsertsAStagedTextOnce) {
    reset();
    {
        auto store = makeStore();
        LibraryEnvironment environment(library());
        environment.available = false;
        DictationVoiceNoteRecovery recovery(*store, environment, kept().parent_path());
        ASSERT_TRUE(recovery.prepareOwnershipForStart());
        environment.streaming = true;
        ASSERT_TRUE(recovery.armAudioBeforeHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds)));
        recovery.finalizeAudioAfterHalt(source_, kRecoveryKey, kStart, secondsAfterStart(kSeconds));
        EXPECT_FALSE(recovery.persistStoppedTranscript(kText, kSeconds, kStart, secondsAfterStart(kSeconds), key()));
        EXPECT_EQ(recovery.referencedAudioPaths(), std::set<std::string>{}) << "the audio was settled once the text was staged";
    }
    const std::vector<DictationRecord> rows = startAgain();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rawText, kText);
    EXPECT_EQ(startAgain().size(), 1u);
    EXPECT_FALSE(fs::exists(kept()));
}

}  // namespace
}  // namespace tandrel
