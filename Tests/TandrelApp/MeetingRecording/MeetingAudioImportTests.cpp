// Audio files imported as meetings through the real decoder (FFmpeg), the real transcription
// coordinator over a scripted speech backend and a real library: fixtures are spoken by espeak-ng
// and re-encoded by ffmpeg.
#include "TandrelApp/MeetingRecording/MeetingAudioImport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Support/CoordinatorTestSupport.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

void run(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

double measuredSeconds(const fs::path& file)
{
    const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    if (pipe) {
        ::pclose(pipe);
    }
    return read ? std::atof(line) : -1;
}

class MeetingAudioImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        const fs::path folder = assets->path();
        run("espeak-ng -w '" + (folder / "standup.wav").string() + "' 'the standup begins, the build is green today'");
        run("ffmpeg -y -i '" + (folder / "standup.wav").string() + "' -ar 44100 -ac 2 '" + (folder / "Standup Call.mp3").string() + "'");
        // A Linux file name that is not UTF-8 (a Latin-1 "é").
        fs::copy_file(folder / "standup.wav", folder / "R\xE9union.wav");
        run("ffmpeg -y -f lavfi -i color=c=black:s=32x32:d=1 -c:v mpeg4 -an '" + (folder / "screen.mp4").string() + "'");
    }
    static void TearDownTestSuite() { delete assets; }
    static fs::path asset(const std::string& name) { return *assets / name; }

    void SetUp() override { store.prepareForUse(); }

    MeetingAudioImportHost host()
    {
        MeetingAudioImportHost host;
        host.isTerminationAdmissionSealed = [] { return false; };
        host.isMeetingRecordingBusy = [this] { return starting; };
        host.requireDatabaseAvailable = [this](DatabaseActionBoundary) { return ++libraryChecks < refuseLibraryFromCheck; };
        host.transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode) { ++transitions; };
        host.meetingTranscriptionBackend = [] { return std::optional<BackendOption>(testing::firstOption("whisper")); };
        host.defaultTemplate = [] { return MeetingTemplateSnapshot{"standard", "Standard", MeetingTemplateKind::automatic, "Summarise."}; };
        host.cohereLanguage = [] { return CohereTranscribeLanguage::english; };
        host.setStartingMeetingRecording = [this](bool value) { starting = value; };
        host.updateMeetingStartStatus = [this](const std::optional<std::string>& text) {
            if (text) {
                statuses.push_back(*text);
            } else {
                ++cleared;
            }
        };
        host.beginMeetingActivity = [] {};
        host.endMeetingActivity = [] {};
        host.presentErrorAlert = [this](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); };
        host.showMeetingDocument = [this](std::int64_t id) { shown.push_back(id); };
        host.localAPITranscribeJobs = [this]() -> std::map<std::string, LocalAPITranscribeJob>& { return jobs; };
        host.publishEvent = [this](const LocalAPILifecycleEvent& event) {
            events.emplace_back(event.name(), nlohmann::json::parse(event.json()));
        };
        host.chooseAudioFile = []() -> Task<std::optional<fs::path>> { co_return std::nullopt; };
        return host;
    }

    void settleAll() { main.runUntil([this] { return !import.hasOpenSession(); }); }

    std::vector<std::string> recordingFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(support / "meeting-recordings")) {
            for (const auto& entry : fs::directory_iterator(support / "meeting-recordings")) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    static testing::TemporaryDirectory* assets;
    testing::TemporaryDirectory directory;
    fs::path support = directory / "support";
    DictationStore store{directory / "recorder.db"};
    ManualExecutor main;
    ManualClock clock;
    testing::ScriptedBackend::Script script;
    std::shared_ptr<AsrActivationLifecycle> lifecycle =
        std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), clock);
    TranscriptionCoordinator transcription{main, lifecycle};
    bool starting = false;
    int libraryChecks = 0;
    int refuseLibraryFromCheck = 1000;
    int transitions = 0;
    int cleared = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> alerts;
    std::vector<std::int64_t> shown;
    std::map<std::string, LocalAPITranscribeJob> jobs;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    MeetingAudioImport import{main, store, transcription, support, host()};
};

testing::TemporaryDirectory* MeetingAudioImportTest::assets = nullptr;

TEST_F(MeetingAudioImportTest, SpeechFilesBecomeMeetingsWithTheirDurationAndTheirRecording)
{
    const std::vector<std::string> expectedProgress{"Importing audio file...", "Converting audio file...",
                                                    "Loading transcription model...", "Transcribing audio...", "Saving..."};
    struct Case {
        std::string file;
        std::string title;
    };
    for (const Case& c : {Case{"standup.wav", "standup"}, Case{"Standup Call.mp3", "Standup Call"},
                          Case{"R\xE9union.wav", "R\xEF\xBF\xBDunion"}}) {
        SCOPED_TRACE(c.file);
        statuses.clear();
        shown.clear();
        script.transcripts.clear();
        script.events.clear();
        import.importAudioFileFromURL(asset(c.file));
        EXPECT_TRUE(starting);
        settleAll();

        EXPECT_EQ(statuses, expectedProgress);
        EXPECT_TRUE(alerts.empty()) << alerts.front();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(starting);
        const auto meeting = store.meeting(shown[0]);
        ASSERT_TRUE(meeting);
        EXPECT_EQ(meeting->title, c.title);
        EXPECT_EQ(meeting->source, MeetingSource::audioImport);
        EXPECT_EQ(meeting->rawTranscript, "Spoken words");
        EXPECT_EQ(meeting->selectedTemplateID, "standard");
        const double seconds = meeting->durationSeconds;
        EXPECT_NEAR(seconds, measuredSeconds(asset("standup.wav")), 0.1);
        // The meeting keeps a 16 kHz mono copy of its own; the temporary WAV the backend heard is gone.
        ASSERT_TRUE(meeting->savedRecordingPath);
        const fs::path saved = *meeting->savedRecordingPath;
        EXPECT_EQ(saved.parent_path(), support / "meeting-recordings");
        EXPECT_NEAR(measuredSeconds(saved), seconds, 0.1);
        ASSERT_FALSE(script.events.empty());
        const std::string heard = script.events.back().substr(script.events.back().find("transcribe ") + 11);
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "tandrel-import" / heard.substr(0, heard.find(' '))));
    }
    EXPECT_EQ(recordingFiles().size(), 3u);
}

TEST_F(MeetingAudioImportTest, FilesWithoutAudioAndPathsThatAreNoRegularFileAreRefusedAndSaveNothing)
{
    const fs::path fifo = directory / "x.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = directory / "linked.wav";
    fs::create_symlink(asset("standup.wav"), link);
    std::ofstream(directory / "notes.wav") << "not audio at all";
    struct Case {
        fs::path file;
        std::string alert;
    };
    const Case cases[] = {
        {asset("screen.mp4"), "Import Failed: The selected file does not contain any audio tracks."},
        // Opening a FIFO for reading would wait for a writer; it is refused without waiting.
        {fifo, "Import Failed: Could not read the audio file. The selected path is not a regular file."},
        {link, "Import Failed: Could not read the audio file. The selected path is a symbolic link, not an audio file."},
        {directory / "notes.wav", "Import Failed: Could not convert the audio file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        alerts.clear();
        statuses.clear();
        import.importAudioFileFromURL(c.file);
        settleAll();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].substr(0, c.alert.size()), c.alert);
        EXPECT_EQ(statuses, (std::vector<std::string>{"Importing audio file...", "Converting audio file..."}));
        EXPECT_FALSE(starting);
    }
    EXPECT_EQ(store.meetingCounts().total, 0);
    EXPECT_TRUE(recordingFiles().empty());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(transitions, 0);
}

TEST_F(MeetingAudioImportTest, ACancelledImportSavesNothingAndItsJobEndsCanceled)
{
    const auto hold = std::make_shared<Latch<bool>>();
    script.holds[testing::firstOption("whisper").model] = hold;
    const auto started = import.startAPITranscribeJob(asset("Standup Call.mp3"));
    const auto* ok = std::get_if<LocalAPITranscribeStartResult::Ok>(&started.value);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->job.status, "running");
    // A second request while the first runs is answered, not queued.
    const auto second = import.startAPITranscribeJob(asset("standup.wav"));
    ASSERT_TRUE(std::get_if<LocalAPITranscribeStartResult::Conflict>(&second.value));

    main.runUntil([this] { return !statuses.empty() && statuses.back() == "Loading transcription model..."; });
    import.cancelAudioImportByUser();
    EXPECT_FALSE(import.hasOpenSession());
    EXPECT_FALSE(starting);
    hold->resolve(true);
    main.runUntil([this] { return !script.events.empty(); });
    main.runUntilIdle();

    EXPECT_EQ(store.meetingCounts().total, 0);
    EXPECT_TRUE(recordingFiles().empty());
    EXPECT_TRUE(alerts.empty());
    const auto& job = jobs.at(ok->job.jobID);
    EXPECT_EQ(job.status, "failed");
    EXPECT_EQ(job.error, "canceled");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "transcribe_failed");
    // Progress of the cancelled run no longer reaches the status line.
    EXPECT_EQ(statuses.back(), "Loading transcription model...");
}

TEST_F(MeetingAudioImportTest, AnAPIJobTakesOnlyAnExistingRegularAudioFileResolvedBeforeItsExtension)
{
    std::ofstream(directory / "notes.txt") << "text";
    fs::create_directory(directory / "folder.wav");
    ASSERT_EQ(::mkfifo((directory / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(asset("standup.wav"), directory / "link-to-audio.txt");
    fs::create_symlink(directory / "notes.txt", directory / "link-to-text.wav");
    fs::create_symlink(directory / "pipe.wav", directory / "link-to-pipe.wav");
    const std::string unsupported = "unsupported audio format — use m4a, mp4, wav, or mp3";
    struct Case {
        const char* name;
        fs::path path;
        std::string refusal;
    };
    const Case refused[] = {
        {"missing", directory / "absent.wav", "no file at path"},
        {"a folder", directory / "folder.wav", "no file at path"},
        // A FIFO is refused at once: nothing opens it and waits for a writer.
        {"a FIFO", directory / "pipe.wav", "no file at path"},
        {"a link to a FIFO", directory / "link-to-pipe.wav", "no file at path"},
        {"another format", directory / "notes.txt", unsupported},
        {"a link to another format", directory / "link-to-text.wav", unsupported},
    };
    for (const Case& c : refused) {
        const auto answer = import.startAPITranscribeJob(c.path);
        const auto* invalid = std::get_if<LocalAPITranscribeStartResult::Invalid>(&answer.value);
        ASSERT_TRUE(invalid) << c.name;
        EXPECT_EQ(invalid->message, c.refusal) << c.name;
        EXPECT_FALSE(import.hasOpenSession()) << c.name;
    }
    EXPECT_TRUE(jobs.empty());

    // A link to audio is imported from the file it names; the job keeps the path it was given.
    const auto started = import.startAPITranscribeJob(directory / "link-to-audio.txt");
    const auto* ok = std::get_if<LocalAPITranscribeStartResult::Ok>(&started.value);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->job.path, (directory / "link-to-audio.txt").string());
    settleAll();
    const auto& job = jobs.at(ok->job.jobID);
    EXPECT_EQ(job.status, "completed");
    ASSERT_TRUE(job.meetingID);
    EXPECT_EQ(store.meeting(*job.meetingID)->title, "standup");
}

TEST_F(MeetingAudioImportTest, AnAPIJobCompletesWithItsMeetingAndAnswersRequestsItCannotTake)
{
    const auto missing = import.startAPITranscribeJob(directory / "gone.wav");
    const auto* missingAnswer = std::get_if<LocalAPITranscribeStartResult::Invalid>(&missing.value);
    ASSERT_TRUE(missingAnswer);
    EXPECT_EQ(missingAnswer->message, "no file at path");
    std::ofstream(directory / "take.flac") << "x";
    const auto flac = import.startAPITranscribeJob(directory / "take.flac");
    ASSERT_TRUE(std::get_if<LocalAPITranscribeStartResult::Invalid>(&flac.value));
    EXPECT_FALSE(starting);

    const auto started = import.startAPITranscribeJob(asset("standup.wav"));
    const auto* ok = std::get_if<LocalAPITranscribeStartResult::Ok>(&started.value);
    ASSERT_TRUE(ok);
    settleAll();
    const auto& job = jobs.at(ok->job.jobID);
    EXPECT_EQ(job.status, "completed");
    ASSERT_TRUE(job.meetingID);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "transcribe_completed");
    EXPECT_EQ(events[0].second.at("meeting_id"), *job.meetingID);
    EXPECT_EQ(events[0].second.at("title"), "standup");
    // Not interactive: nothing opens.
    EXPECT_TRUE(shown.empty());
}

TEST_F(MeetingAudioImportTest, ALibraryLostAtAnyStepSavesNoMeetingAndLeavesNoRecordingBehind)
{
    // The library checks of one import: admission, session entry, after conversion, after the model
    // load, after transcription, then the three commit boundaries around staging and publishing.
    for (const int refusedCheck : {2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(refusedCheck);
        libraryChecks = 0;
        refuseLibraryFromCheck = refusedCheck;
        alerts.clear();
        transitions = 0;
        import.importAudioFileFromURL(asset("standup.wav"));
        settleAll();
        ASSERT_EQ(alerts.size(), 1u);
        // The unavailability reads the same whatever its reason.
        EXPECT_EQ(alerts[0], "Import Failed: " + DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed).description());
        EXPECT_EQ(transitions, 1);
        EXPECT_FALSE(starting);
        EXPECT_TRUE(recordingFiles().empty());
    }
    refuseLibraryFromCheck = 1000;
    EXPECT_EQ(store.meetingCounts().total, 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MeetingAudioImportTest, ACancelOnceTheMeetingRowExistsLetsTheImportFinish)
{
    MeetingAudioImportHost cancellingHost = host();
    MeetingAudioImport* self = nullptr;
    cancellingHost.didCommitMeeting = [&](std::int64_t) {
        self->cancelAudioImportByUser();
        self->cancelAudioImportForDatabaseOutage();
    };
    MeetingAudioImport committing{main, store, transcription, support, cancellingHost};
    self = &committing;
    committing.importAudioFileFromURL(asset("standup.wav"));
    main.runUntil([&] { return !committing.hasOpenSession(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(store.meeting(shown[0]));
    EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace tandrel
