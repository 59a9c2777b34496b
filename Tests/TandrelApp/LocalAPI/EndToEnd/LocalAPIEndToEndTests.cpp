// The local API as a script uses it: the tray application's controller serves it on a free
// loopback port, and its recording and transcription routes reach the application's own meeting
// recording (the real coordinator, captures on the private sound server, the audio import) with
// whisper.cpp on a generated model; the event stream is read by curl.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "Application/ApplicationTestSupport.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Engines/GeneratedWhisperTranscription.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppMeetingRecording.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Response {
    int status = 0;
    nlohmann::json body;
};

class LocalAPIEndToEndTest : public ::testing::Test {
protected:
    // The application's support folder, library and temporary artifacts in a fresh folder of
    // this process, as the tray program's own tests run it.
    static void SetUpTestSuite() { ::setenv("TANDREL_TEST_ISOLATION", "1", 1); }

    void SetUp() override
    {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
        }
        testing::offscreenApplication();
        // The generated model counts as the downloaded meeting model.
        ::setenv("TANDREL_WHISPER_MODEL_DIR", whisper.modelFolder.c_str(), 1);
        controller = std::make_unique<AppController>(AppIdentity::current(), main, SystemClock::shared(), configStore,
                                                     launchAtLogin, store);
        controller->setTranscriptionCoordinator(whisper.coordinator);
        // The private support folder the app's library lives in, where a stop keeps its records.
        const fs::path support = controller->makeMeetingStopMediaDurabilityStore().supportDirectory;
        fs::create_directories(support);
        fs::permissions(support, fs::perms::owner_all);
        recording = std::make_unique<AppMeetingRecording>(
            *controller, main, AppMeetingRecording::makePersistence(*controller, main, [this]() -> MeetingRecordingCoordinator* {
                return recording ? &recording->coordinator() : nullptr;
            }));
        controller->attemptDatabaseStartup();
        pumpUntil([&] { return controller->hasStarted(); }, 30s);
        ASSERT_TRUE(controller->hasStarted());
        ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) {
            config.localAPIEnabled = true;
            config.localAPIPort = port;
        }));
        token = controller->config().localAPIToken;
        ASSERT_TRUE(pumpUntil([&] { return call("GET", "/v1/health").status == 200; }, 10s));
    }

    void TearDown() override
    {
        if (recording) {
            // Nothing of a meeting may run on once the application is gone.
            pumpUntil([&] {
                return recording->coordinator().meetingFinalizationTasks().empty() && !recording->isStartingMeetingRecording();
            }, 60s);
        }
        recording.reset();
        controller.reset();
        ::unsetenv("TANDREL_WHISPER_MODEL_DIR");
    }

    // Serves the main thread until `done` holds or `limit` has passed (a guard against hanging).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!main.runOne()) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(5ms);
            }
        }
        return done();
    }

    // One request from another thread while this one serves the main thread.
    Response call(const std::string& method, const std::string& target)
    {
        std::atomic<bool> answered{false};
        std::string raw;
        std::thread client([&] {
            testing::RawLoopbackClient connection(port);
            connection.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nAuthorization: Bearer " + token + "\r\n\r\n");
            raw = connection.readUntilClosed(60s).value_or("");
            answered = true;
        });
        pumpUntil([&] { return answered.load(); }, 70s);
        client.join();
        Response response;
        if (raw.starts_with("HTTP/1.1 ")) {
            response.status = std::stoi(raw.substr(9, 3));
        }
        const auto body = raw.find("\r\n\r\n");
        if (body != std::string::npos) {
            response.body = nlohmann::json::parse(raw.substr(body + 4), nullptr, false);
        }
        return response;
    }

    testing::TemporaryDirectory root;
    const testing::GeneratedWhisperTranscription whisper{root.path() / "model"};
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    ConfigStore configStore{root / "config.json", credentials};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    DictationStore store{root / "recorder.db"};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppMeetingRecording> recording;
    const std::uint16_t port = testing::freeLoopbackPort();
    std::string token;
};

QMessageBox* visibleMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

std::string fileText(const fs::path& file)
{
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

TEST_F(LocalAPIEndToEndTest, AMeetingStartedAndStoppedThroughTheAPIIsRecordedAndAnnounced)
{
    const fs::path stream = root / "events.txt";
    testing::BackgroundCommand events("exec curl -sN -H 'Authorization: Bearer " + token + "' http://127.0.0.1:" +
                                      std::to_string(port) + "/v1/events >'" + stream.string() + "'");
    ASSERT_TRUE(pumpUntil([&] { return fileText(stream).find("event: hello") != std::string::npos; }, 10s));
    // A real output renders all the time; the null sink only while something plays into it.
    testing::BackgroundCommand outputSilence("exec pacat --playback --device=velloro_test_output --latency-msec=20 --raw </dev/zero");

    const Response started = call("POST", "/v1/recording/start?title=Weekly%20sync&wait=true");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(started.body["ok"], true);
    EXPECT_EQ(started.body["ready"], true);
    EXPECT_EQ(started.body["status"]["is_recording"], true);
    EXPECT_EQ(started.body["status"]["is_starting"], false);
    ASSERT_TRUE(started.body["status"]["meeting_id"].is_number_integer()) << started.body;
    const std::int64_t meetingID = started.body["status"]["meeting_id"];
    EXPECT_EQ(started.body["status"]["title"], "Weekly sync");
    EXPECT_EQ(call("POST", "/v1/recording/start").status, 409);
    ASSERT_TRUE(pumpUntil([&] { return fileText(stream).find("event: recording_started") != std::string::npos; }, 10s))
        << fileText(stream);

    const auto speaking = std::chrono::steady_clock::now();
    {
        testing::BackgroundCommand microphone(testing::speechCommand(
            "good morning everyone, thank you for joining the weekly sync. today we review the release plan"));
        pumpUntil([&] { return std::chrono::steady_clock::now() - speaking >= 8s; }, 20s);
    }
    const Response status = call("GET", "/v1/recording/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body["meeting_id"], meetingID);
    EXPECT_GT(status.body["elapsed_seconds"].get<double>(), 5.0);

    const Response stopped = call("POST", "/v1/recording/stop");
    EXPECT_EQ(stopped.status, 200) << stopped.body;
    EXPECT_EQ(stopped.body["ok"], true);
    // The stop asks whether to keep the recording: with no window open, in a window of its own.
    QMessageBox* question = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (question = visibleMessageBox()) != nullptr; }, 120s));
    EXPECT_EQ(question->text(), QStringLiteral("Save meeting recording?"));
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Save Recording")) {
            button->click();
            break;
        }
    }
    ASSERT_TRUE(pumpUntil([&] {
        const auto row = store.meeting(meetingID);
        return row && row->status == MeetingStatus::completed;
    }, 180s)) << "the meeting never completed";
    outputSilence.terminate();
    const auto meeting = store.meeting(meetingID);
    EXPECT_EQ(meeting->title, "Weekly sync");
    EXPECT_FALSE(meeting->rawTranscript.empty());
    EXPECT_EQ(call("POST", "/v1/recording/stop").body["error"], "no recording in progress");

    ASSERT_TRUE(pumpUntil([&] { return fileText(stream).find("event: recording_stopped") != std::string::npos; }, 10s));
    events.terminate();
    const std::string announced = fileText(stream);
    const std::string id = std::to_string(meetingID);
    EXPECT_NE(announced.find("event: recording_started\ndata: {\"meeting_id\":" + id + ",\"started_at\":"), std::string::npos)
        << announced;
    EXPECT_NE(announced.find("event: recording_stopped\ndata: {\"discarded\":false,\"meeting_id\":" + id), std::string::npos)
        << announced;
}

TEST_F(LocalAPIEndToEndTest, AnAudioFileBecomesAMeetingThroughATranscriptionJobAndAFIFOIsRefusedAtOnce)
{
    const fs::path speech = root / "standup.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + speech.string() + "' 'the standup begins, the build is green today'").c_str()), 0);
    const fs::path fifo = root / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const Response refused = call("POST", "/v1/transcribe?path=" + fifo.string());
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"], "no file at path");
    EXPECT_EQ(call("POST", "/v1/transcribe?path=" + root.path().string()).body["error"], "no file at path");

    const Response started = call("POST", "/v1/transcribe?path=" + speech.string());
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(started.body["status"], "running");
    EXPECT_EQ(started.body["path"], speech.string());
    const std::string jobID = started.body["job_id"];
    // A meeting cannot start while the import holds the start slot.
    EXPECT_EQ(call("POST", "/v1/recording/start").status, 409);

    // Followed as a client would, one look every fifth of a second.
    Response job = call("GET", "/v1/transcribe/" + jobID);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (job.body["status"] == "running" && std::chrono::steady_clock::now() < deadline) {
        pumpUntil([] { return false; }, 200ms);
        job = call("GET", "/v1/transcribe/" + jobID);
    }
    EXPECT_EQ(job.status, 200);
    ASSERT_EQ(job.body["status"], "completed") << job.body;
    ASSERT_TRUE(job.body["meeting_id"].is_number_integer());
    const auto meeting = store.meeting(job.body["meeting_id"].get<std::int64_t>());
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title, "standup");
    EXPECT_EQ(meeting->source, MeetingSource::audioImport);
    EXPECT_EQ(call("GET", "/v1/transcribe/unknown").body["error"], "unknown job");
}

TEST_F(LocalAPIEndToEndTest, WithControlSwitchedOffRecordingAndTranscriptionAreRefused)
{
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.localAPIAllowControl = false; }));
    Response status;
    ASSERT_TRUE(pumpUntil([&] { return (status = call("GET", "/v1/recording/status")).status == 403; }, 10s));
    EXPECT_EQ(status.body["error"], "control disabled");
    struct Case {
        const char* method;
        std::string target;
    };
    for (const Case& c : {Case{"POST", "/v1/recording/start?wait=true"}, Case{"POST", "/v1/recording/stop"},
                          Case{"PATCH", "/v1/recording/current?title=x"}, Case{"POST", "/v1/transcribe?path=/x.wav"},
                          Case{"GET", "/v1/transcribe/job"}}) {
        const Response refused = call(c.method, c.target);
        EXPECT_EQ(refused.status, 403) << c.target;
        EXPECT_EQ(refused.body["error"], "control disabled") << c.target;
    }
    EXPECT_FALSE(recording->isRecording());
    EXPECT_FALSE(recording->isStartingMeetingRecording());
    EXPECT_EQ(call("GET", "/v1/meetings").status, 200);
}

// Without any speech model a start is refused as the guide documents: 503, with the reason and a
// message naming the chosen engine and how to install its model; nothing starts.
TEST_F(LocalAPIEndToEndTest, WithoutASpeechModelAStartAnswersUnavailableWithTheReason)
{
    ::unsetenv("TANDREL_WHISPER_MODEL_DIR");
    for (const char* target : {"/v1/recording/start", "/v1/recording/start?wait=true"}) {
        const Response refused = call("POST", target);
        EXPECT_EQ(refused.status, 503) << target;
        EXPECT_EQ(refused.body["reason"], "transcription_model_missing") << target;
        const std::string message = refused.body.value("error", "");
        EXPECT_NE(message.find("is chosen for meetings, and its model is not installed"), std::string::npos) << message;
        EXPECT_NE(message.find("_MODEL_DIR"), std::string::npos) << message;
    }
    EXPECT_FALSE(recording->isRecording());
    EXPECT_FALSE(recording->isStartingMeetingRecording());
}

}  // namespace
}  // namespace tandrel
