// The notes phase of a meeting recorded end to end, with the Ollama backend chosen in the settings
// and a stand-in Ollama server on loopback: the notes it writes, and a process killed while it
// writes them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Concurrency/SystemClock.hpp"
#include "MeetingRecordingEndToEndSupport.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "ServiceStandIn.hpp"
#include "Support/ForkedChild.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopRecovery/CoordinatorRecoveryTranscriber.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendInstallation.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EndToEndMeetingRecorder;
using testing::ServiceStandIn;

const std::string kSummary = "## Decisions\n- Ship the release on Friday.\n\n## Action items\n- Dana writes the announcement.\n";

// An Ollama server on a free loopback port: every chat request gets `kSummary` in Ollama's own
// answer format. The notes request (the one with the notes' output limit) can be held open until
// the test lets it go.
class OllamaStandIn {
public:
    OllamaStandIn() {
        server_.serve("/api/chat", [this](const ServiceStandIn::Request& request) {
            if (isNotesRequest(request)) {
                std::unique_lock lock(mutex_);
                ++notesRequests_;
                changed_.notify_all();
                // Bounded: a test that fails before it lets go does not hang here.
                changed_.wait_for(lock, 300s, [&] { return !holdNotes_; });
            }
            return ServiceStandIn::Reply::json(
                nlohmann::json{{"model", "qwen3.5"}, {"message", {{"role", "assistant"}, {"content", kSummary}}}, {"done", true}}.dump());
        });
    }
    ~OllamaStandIn() { letNotesGo(); }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    void holdNotes() {
        std::lock_guard lock(mutex_);
        holdNotes_ = true;
    }
    void letNotesGo() {
        std::lock_guard lock(mutex_);
        holdNotes_ = false;
        changed_.notify_all();
    }
    bool waitForNotesRequest(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return notesRequests_ > 0; });
    }
    int notesRequests() const {
        std::lock_guard lock(mutex_);
        return notesRequests_;
    }

private:
    static bool isNotesRequest(const ServiceStandIn::Request& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        return body.is_object() && body.contains("options") && body["options"].value("num_predict", 0) == 2500;
    }

    ServiceStandIn server_{{}, ServiceStandIn::Scheme::http};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int notesRequests_ = 0;
    bool holdNotes_ = false;
};

void chooseOllama(AppConfig& settings, const OllamaStandIn& ollama) {
    settings.meetingSummaryBackend = "ollama";
    settings.ollamaURL = ollama.baseURL();
}

TEST(MeetingNotesEndToEndTest, TheOllamaServerChosenInTheSettingsWritesExactlyTheMeetingsNotes) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
    }
    OllamaStandIn ollama;
    testing::TemporaryDirectory folder;
    EndToEndMeetingRecorder recorder(folder.path());
    // As the tray application does when it starts.
    SummaryBackendInstallation::install(recorder.main, {});

    // Chosen while the meeting records: the notes follow the settings of the stop, not those the
    // meeting started with.
    ASSERT_TRUE(recorder.recordAndStop(6s, [&] { chooseOllama(recorder.environment.settings, ollama); }));
    ASSERT_TRUE(recorder.finishStop()) << "the stop never finished";

    const auto meetings = recorder.store.recentMeetings();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings.front().status, MeetingStatus::completed);
    EXPECT_EQ(meetings.front().formattedNotes, kSummary);
    EXPECT_EQ(ollama.notesRequests(), 1);
}

// The library side of the application's stop-job recovery.
class RecoveryEnvironment final : public MeetingStopRecoveryEnvironment {
public:
    bool isDatabaseAvailable() const override { return true; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) override { ADD_FAILURE() << "library made unavailable"; }
    void syncAppState() override {}
};

// The application's next start over the killed process's folder, as far as stop jobs go: the stop
// manifests replayed into the library under the recovery lease, the stale live meetings, then a
// recovery pass that transcribes with the engine the stop pinned.
class NextStart {
public:
    explicit NextStart(const fs::path& folder)
        : library_(EndToEndMeetingRecorder::libraryFile(folder)),
          durability_(EndToEndMeetingRecorder::stopDurabilityStore(folder)),
          engine_(folder) {
        library_.prepareForUse();
        driver_ = std::make_shared<MeetingStopRecoveryDriver>(MeetingStopRecoveryDriver::Dependencies{
            main_, library_, environment_, [durability = durability_] { return durability; },
            std::make_shared<CoordinatorRecoveryTranscriber>([transcription = engine_.coordinator] { return transcription; }),
            StopRecoverySchedulingHooks::standard(SystemClock::shared())});
    }
    ~NextStart() {
        bool drained = false;
        const auto drain = [](std::shared_ptr<MeetingStopRecoveryDriver> driver, bool* done) -> Task<void> {
            co_await driver->drainMeetingStopRecoveryForApplicationTermination();
            *done = true;
        };
        drain(driver_, &drained).start(main_);
        main_.runUntil([&] { return drained; });
    }

    // The meetings only a manifest on disk protects, and the stale live meetings left to judge.
    std::pair<std::set<std::int64_t>, std::vector<MeetingRecord>> reconcile() {
        std::set<std::int64_t> manifestOnly;
        {
            const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(durability_.supportDirectory);
            manifestOnly = durability_.reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(library_);
        }
        return {manifestOnly, library_.staleLiveMeetings()};
    }
    // A recovery pass and the clean-up it schedules, run to their end (bounded).
    bool recover() {
        driver_->resumeMeetingStopJobsAfterOperationalStartup();
        const auto deadline = std::chrono::steady_clock::now() + 200s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!main_.runOne()) {
                if (!driver_->isPassRunning() && driver_->ownedTaskCount() <= (driver_->leaseRetryAt() ? 1u : 0u)) {
                    return true;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        return false;
    }
    DictationStore& library() { return library_; }

private:
    DictationStore library_;
    const MeetingStopMediaDurabilityStore durability_;
    testing::GeneratedWhisperTranscription engine_;
    ManualExecutor main_;
    std::shared_ptr<RecoveryEnvironment> environment_ = std::make_shared<RecoveryEnvironment>();
    std::shared_ptr<MeetingStopRecoveryDriver> driver_;
};

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A recording killed while it runs, before any stop, keeps what it recorded: its capture record
// leads the next start to its audio, which is transcribed again through the stop recovery.
TEST(MeetingNotesEndToEndTest, ARecordingKilledWhileItRunsIsTranscribedAgainFromAllItsAudioAtTheNextStart) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
    }
    ASSERT_EQ(threadCount(), 1u) << "run this test in a process of its own, as ctest does";
    testing::TemporaryDirectory folder;
    testing::GeneratedWhisperTranscription::writeModelOnce(folder.path());

    testing::ForkedChild recordingProcess([&](testing::ForkedChild::Steps& steps) {
        ::setpgid(0, 0);
        steps.report(std::to_string(::getpid()));
        EndToEndMeetingRecorder recorder(folder.path());
        recorder.environment.settings.meetingRecordingSavePolicy = MeetingRecordingSavePolicy::always;
        if (!recorder.record(6s)) {
            return;
        }
        // What the retained recording, the one a save keeps, holds at this moment: its header may
        // state less, so its length counts.
        const auto context = recorder.recording->captureRecordContext(MeetingRecordingSavePolicy::always);
        const fs::path retained = context->snapshot.sources.at(MeetingStopMediaRole::retainedAudio);
        const double seconds = static_cast<double>(fs::file_size(retained) - WavWriter::headerSize) / (2 * 16000);
        steps.report(std::to_string(seconds));
        recorder.pumpUntil([] { return false; }, 280s);
    });
    const std::optional<std::string> processGroup = recordingProcess.nextReport();
    ASSERT_TRUE(processGroup);
    const std::optional<std::string> recorded = recordingProcess.nextReport();
    ASSERT_TRUE(recorded) << "the meeting never started recording";
    ::kill(-static_cast<pid_t>(std::stol(*processGroup)), SIGKILL);
    recordingProcess.kill();

    NextStart start(folder.path());
    const auto [manifestOnly, stale] = start.reconcile();
    ASSERT_EQ(manifestOnly.size(), 1u) << "its capture record, not the stale-meeting recovery, owns it";
    EXPECT_TRUE(stale.size() == 1u && manifestOnly.contains(stale.front().id));
    ASSERT_TRUE(start.recover());

    const auto meetings = start.library().recentMeetings();
    ASSERT_EQ(meetings.size(), 1u);
    const MeetingRecord meeting = meetings.front();
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.rawTranscript.rfind("[Microphone]\n", 0), 0u) << "transcribed again from its audio:\n"
                                                                     << meeting.rawTranscript;
    ASSERT_TRUE(meeting.savedRecordingPath);
    // The reported length is rounded to microseconds, which may round it up past the last sample.
    EXPECT_GE(testing::wavSeconds(*meeting.savedRecordingPath), std::stod(*recorded) - 1.0 / 16000) << "with all of its audio";
    EXPECT_GT(meeting.durationSeconds, std::stod(*recorded) - 1.0) << "and the duration recorded";
    EXPECT_FALSE(start.library().hasUnfinishedMeetingStopJobs());
    EXPECT_EQ(testing::stopManifestsUnder(EndToEndMeetingRecorder::stopDurabilityStore(folder.path()).recoveryRoot()), std::vector<fs::path>{});
}

TEST(MeetingNotesEndToEndTest, AProcessKilledWhileItsNotesAreWrittenHasTheMeetingFinishedOnceWithItsAudioAtTheNextStart) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
    }
    // The recording process is forked from this one, which must not run threads of its own yet:
    // the child would inherit their pools without the threads.
    ASSERT_EQ(threadCount(), 1u) << "run this test in a process of its own, as ctest does";
    testing::TemporaryDirectory folder;
    testing::GeneratedWhisperTranscription::writeModelOnce(folder.path());
    OllamaStandIn ollama;
    ollama.holdNotes();

    testing::ForkedChild recordingProcess([&](testing::ForkedChild::Steps& steps) {
        // A process group of its own: the sound commands it starts die with it.
        ::setpgid(0, 0);
        steps.report(std::to_string(::getpid()));
        EndToEndMeetingRecorder recorder(folder.path());
        SummaryBackendInstallation::install(recorder.main, {});
        chooseOllama(recorder.environment.settings, ollama);
        recorder.environment.settings.meetingRecordingSavePolicy = MeetingRecordingSavePolicy::always;
        if (!recorder.recordAndStop(6s)) {
            return;
        }
        steps.report("stopping");
        recorder.pumpUntil([] { return false; }, 280s);
    });
    const std::optional<std::string> processGroup = recordingProcess.nextReport();
    ASSERT_TRUE(processGroup);
    ASSERT_EQ(recordingProcess.nextReport(), "stopping") << "the meeting never started recording";
    ASSERT_TRUE(ollama.waitForNotesRequest(200s)) << "the stop never reached its notes";
    ::kill(-static_cast<pid_t>(std::stol(*processGroup)), SIGKILL);
    recordingProcess.kill();
    ollama.letNotesGo();

    NextStart start(folder.path());
    {
        const auto meetings = start.library().recentMeetings();
        ASSERT_EQ(meetings.size(), 1u);
        EXPECT_EQ(meetings.front().status, MeetingStatus::processing) << "killed before it was persisted";
    }
    const auto [manifestOnly, stale] = start.reconcile();
    EXPECT_TRUE(manifestOnly.empty()) << "the library knows the stop job";
    EXPECT_TRUE(stale.empty()) << "its stop job, not the stale-meeting recovery, finishes it";
    ASSERT_TRUE(start.recover());

    const auto meetings = start.library().recentMeetings();
    ASSERT_EQ(meetings.size(), 1u);
    const MeetingRecord meeting = meetings.front();
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.rawTranscript.rfind("[Microphone]\n", 0), 0u) << "transcribed again with the pinned engine:\n"
                                                                     << meeting.rawTranscript;
    EXPECT_EQ(meeting.formattedNotes, "") << "the notes the killed phase never finished are not made up";
    ASSERT_TRUE(meeting.savedRecordingPath);
    EXPECT_GT(testing::wavSeconds(*meeting.savedRecordingPath), 4.0) << "with its audio";
    EXPECT_FALSE(start.library().hasUnfinishedMeetingStopJobs());
    EXPECT_EQ(testing::stopManifestsUnder(EndToEndMeetingRecorder::stopDurabilityStore(folder.path()).recoveryRoot()), std::vector<fs::path>{})
        << "its stop job's files are cleaned up";

    // Exactly once: a later start changes nothing and asks for no notes.
    const auto [laterManifestOnly, laterStale] = start.reconcile();
    EXPECT_TRUE(laterManifestOnly.empty() && laterStale.empty());
    ASSERT_TRUE(start.recover());
    EXPECT_EQ(start.library().recentMeetings(), std::vector{meeting});
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(fs::path(*meeting.savedRecordingPath).parent_path())) {
        saved.push_back(entry.path());
    }
    EXPECT_EQ(saved, std::vector{fs::path(*meeting.savedRecordingPath)});
    EXPECT_EQ(ollama.notesRequests(), 1);
}

}  // namespace
}  // namespace tandrel
