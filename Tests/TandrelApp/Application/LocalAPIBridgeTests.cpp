// The controller's side of the local API over a real settings file, a real library and real
// loopback HTTP: synchronisation with settings and token, and the handlers behind the routes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ApplicationTestSupport.hpp"
#include "MeetingRecordingFake.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/LocalAPIBridge.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LocalAPIBridgeTest : public ::testing::Test {
protected:
    LocalAPIBridgeTest()
    {
        testing::offscreenApplication();
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        controller->setMeetingRecordingEntry(&recording);
        // A start is taken at once; an import starts job "job-1".
        recording.onStart = [this](const MeetingRecordingStartRequest&) {
            recording.recording = true;
            recording.activeID = 9;
            recording.startTime = dateFromSecondsSince1970(1767261600);
        };
        recording.acceptsRename = true;
        recording.liveTitle = "Live";
        recording.importJob = LocalAPITranscribeJob{"job-1", "running", "", std::nullopt, std::nullopt, "2026-01-01T09:00:00Z"};
    }
    ~LocalAPIBridgeTest() override
    {
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-local-api-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    void pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
    }

    void startUp()
    {
        controller->attemptDatabaseStartup();
        pumpUntil([&] { return controller->hasStarted(); });
        ASSERT_TRUE(controller->hasStarted());
    }

    // Runs a handler's task on the pool while the test thread serves the main thread.
    template <class T>
    T await(Task<T> task)
    {
        auto state = std::make_shared<Outcome<T>>();
        run(std::move(task), state).startDetached(BackgroundPool::shared());
        pumpUntil([&] {
            std::lock_guard lock(state->mutex);
            return state->value.has_value();
        });
        std::lock_guard lock(state->mutex);
        return *state->value;
    }

    void await(Task<void> task)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        finish(std::move(task), done).startDetached(BackgroundPool::shared());
        pumpUntil([&] { return done->load(); });
        EXPECT_TRUE(done->load());
    }
    static Task<void> finish(Task<void> task, std::shared_ptr<std::atomic<bool>> done)
    {
        co_await task;
        *done = true;
    }

    template <class T>
    struct Outcome {
        std::mutex mutex;
        std::optional<T> value;
    };
    template <class T>
    static Task<void> run(Task<T> task, std::shared_ptr<Outcome<T>> state)
    {
        T value = co_await task;
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
    }

    LocalAPIDatabaseReadinessLease lease()
    {
        const auto granted = controller->localAPI().localAPIServer().acquireDatabaseReadinessLease();
        EXPECT_TRUE(granted);
        return granted.value_or(LocalAPIDatabaseReadinessLease{});
    }

    void enable(std::uint16_t port)
    {
        ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) {
            config.localAPIEnabled = true;
            config.localAPIPort = port;
        }));
    }

    std::string get(std::uint16_t port, const std::string& target, const std::string& token)
    {
        testing::RawLoopbackClient client(port);
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
                    token + "\r\n\r\n");
        return client.readUntilClosed(5s).value_or("");
    }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    ConfigStore configStore{root / "config.json", credentials};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    testing::FakeMeetingRecording recording;
    std::unique_ptr<AppController> controller;
};

TEST_F(LocalAPIBridgeTest, SwitchingTheAPIOnGeneratesAStoredTokenAndServesWithIt)
{
    startUp();
    EXPECT_TRUE(controller->syncLocalAPIServer());  // switched off: nothing to do
    EXPECT_FALSE(controller->localAPI().localAPIControlHandlerInstalled());

    const std::uint16_t port = testing::freeLoopbackPort();
    enable(port);
    const std::string token = controller->config().localAPIToken;
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_EQ(ConfigStore(root / "config.json", credentials).load().localAPIToken, token);
    EXPECT_TRUE(controller->localAPI().localAPIControlHandlerInstalled());

    std::string health;
    pumpUntil([&] { return (health = get(port, "/v1/health", "")).starts_with("HTTP/1.1 200"); }, 5s);
    EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << health;
    EXPECT_TRUE(get(port, "/v1/meetings", token).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(get(port, "/v1/meetings", std::string(43, 'x')).starts_with("HTTP/1.1 401"));

    // Switched off, the listener goes; switched on again, it serves with the same token.
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.localAPIEnabled = false; }));
    EXPECT_EQ(controller->localAPI().localAPIServer().boundPort(), 0);
    enable(port);
    EXPECT_EQ(controller->config().localAPIToken, token);
    pumpUntil([&] { return get(port, "/v1/health", "").starts_with("HTTP/1.1 200"); }, 5s);
    EXPECT_TRUE(get(port, "/v1/stats", token).starts_with("HTTP/1.1 200"));

    // A library outage leaves the listener up but answers 503.
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::readFailed);
    EXPECT_TRUE(get(port, "/v1/health", "").starts_with("HTTP/1.1 503"));
}

TEST_F(LocalAPIBridgeTest, QuittingStopsTheServerAndSettlesOnceItsRequestsAreDone)
{
    startUp();
    EXPECT_TRUE(controller->localAPI().isSettledForApplicationTermination());
    const std::uint16_t port = testing::freeLoopbackPort();
    enable(port);
    pumpUntil([&] { return get(port, "/v1/health", "").starts_with("HTTP/1.1 200"); }, 5s);
    EXPECT_FALSE(controller->localAPI().isSettledForApplicationTermination());

    controller->appState().setIsTerminationAdmissionSealed(true);
    EXPECT_FALSE(controller->syncLocalAPIServer());
    await(controller->localAPI().drainForApplicationTermination());
    EXPECT_TRUE(controller->localAPI().isSettledForApplicationTermination());
    EXPECT_EQ(get(port, "/v1/health", ""), "");

    // A quit called off brings it back.
    controller->appState().setIsTerminationAdmissionSealed(false);
    controller->localAPI().restartAfterApplicationTerminationAbort();
    pumpUntil([&] { return get(port, "/v1/health", "").starts_with("HTTP/1.1 200"); }, 5s);
    EXPECT_TRUE(get(port, "/v1/health", "").starts_with("HTTP/1.1 200"));
}

TEST_F(LocalAPIBridgeTest, RecordingRoutesWaitForTheRecordingCoordinator)
{
    controller->setMeetingRecordingEntry(nullptr);
    startUp();
    const std::uint16_t port = testing::freeLoopbackPort();
    enable(port);
    const std::string token = controller->config().localAPIToken;
    pumpUntil([&] { return get(port, "/v1/health", "").starts_with("HTTP/1.1 200"); }, 5s);
    const std::string before = get(port, "/v1/recording/status", token);
    EXPECT_TRUE(before.starts_with("HTTP/1.1 503")) << before;
    EXPECT_NE(before.find("recorder not available"), std::string::npos);

    // Once the coordinator is there, the next synchronisation installs its handlers.
    controller->setMeetingRecordingEntry(&recording);
    ASSERT_TRUE(controller->syncLocalAPIServer());
    std::atomic<bool> answered{false};
    std::string after;
    std::thread client([&] {
        after = get(port, "/v1/recording/status", token);
        answered = true;
    });
    pumpUntil([&] { return answered.load(); });
    client.join();
    EXPECT_TRUE(after.ends_with(R"({"is_recording":false,"is_starting":false})")) << after;
}

TEST_F(LocalAPIBridgeTest, TheControlHandlerStartsStopsAndRenamesThroughTheRecordingSeam)
{
    startUp();
    enable(testing::freeLoopbackPort());
    const LocalAPIControlHandler handler = controller->localAPI().makeLocalAPIControlHandler();

    EXPECT_EQ(await(handler.status(lease())), LocalAPIRecordingStatus{});
    const auto noActive = await(handler.renameRecording("x", lease()));
    EXPECT_EQ(std::get<LocalAPIControlResult::Conflict>(noActive.value).message, "no active recording");
    EXPECT_EQ(std::get<LocalAPIControlResult::Conflict>(await(handler.stopRecording(lease())).value).message,
              "no recording in progress");

    // Without a speech model the start is refused as unavailable, with the install message.
    recording.missingModel = "Parakeet v3 is chosen for meetings, and its model is not installed.";
    const auto noModel = await(handler.startRecording(std::nullopt, lease()));
    const auto& refused = std::get<LocalAPIControlResult::Unavailable>(noModel.value);
    EXPECT_EQ(refused.reason, "transcription_model_missing");
    EXPECT_EQ(refused.message, *recording.missingModel);
    EXPECT_TRUE(recording.requests.empty());
    recording.missingModel.reset();

    const auto started = await(handler.startRecording(std::string("  \n"), lease()));
    const auto& status = std::get<LocalAPIControlResult::Ok>(started.value).status;
    ASSERT_EQ(recording.requests.size(), 1u);
    EXPECT_EQ(recording.requests[0].title, "Meeting");
    EXPECT_EQ(recording.requests[0].initialTitleSource, MeetingInitialTitleSource::fallback);
    EXPECT_TRUE(status.isRecording);
    EXPECT_EQ(status.meetingID, 9);
    EXPECT_EQ(status.title, "Live");
    EXPECT_EQ(status.startedAt, "2026-01-01T10:00:00Z");
    EXPECT_EQ(std::get<LocalAPIControlResult::Conflict>(await(handler.startRecording(std::nullopt, lease())).value).message,
              "a recording is already in progress");

    EXPECT_TRUE(std::holds_alternative<LocalAPIControlResult::Ok>(await(handler.renameRecording(" Named ", lease())).value));
    EXPECT_EQ(recording.renames, std::vector<std::string>{" Named "});
    EXPECT_TRUE(std::holds_alternative<LocalAPIControlResult::Ok>(await(handler.stopRecording(lease())).value));
    // A stop already in progress is asked again.
    EXPECT_TRUE(std::holds_alternative<LocalAPIControlResult::Ok>(await(handler.stopRecording(lease())).value));
    EXPECT_EQ(recording.actions, (std::vector<std::string>{"stop:local_api", "stop:local_api"}));

    // A lease from before a withdrawal of the library is refused, even once it is back.
    const LocalAPIDatabaseReadinessLease stale = lease();
    controller->localAPI().withdrawLibrary();
    ASSERT_TRUE(controller->syncLocalAPIServer());
    EXPECT_EQ(std::get<LocalAPIControlResult::Unavailable>(await(handler.stopRecording(stale)).value).reason,
              "database_unavailable");
    controller->setMeetingRecordingEntry(nullptr);
    EXPECT_EQ(std::get<LocalAPIControlResult::Unavailable>(await(handler.stopRecording(lease())).value).reason,
              "recorder_unavailable");
}

TEST_F(LocalAPIBridgeTest, TheTranscribeHandlerHandsThePathToTheImportAndReadsItsJobs)
{
    startUp();
    enable(testing::freeLoopbackPort());
    const LocalAPITranscribeHandler handler = controller->localAPI().makeLocalAPITranscribeHandler();
    // The path goes on as received: the import checks it and registers the job.
    const auto started = await(handler.start((root / "talk.wav").string(), lease()));
    ASSERT_TRUE(std::holds_alternative<LocalAPITranscribeStartResult::Ok>(started.value));
    EXPECT_EQ(recording.imports, std::vector<fs::path>{root / "talk.wav"});
    controller->localAPI().localAPITranscribeJobs()["job-1"] = *recording.importJob;
    EXPECT_EQ(await(handler.job("job-1", lease()))->status, "running");
    EXPECT_FALSE(await(handler.job("other", lease())));

    const LocalAPIDatabaseReadinessLease stale = lease();
    controller->localAPI().withdrawLibrary();
    ASSERT_TRUE(controller->syncLocalAPIServer());
    EXPECT_EQ(std::get<LocalAPITranscribeStartResult::Failed>(await(handler.start("/x.wav", stale)).value).message,
              "library unavailable");
    EXPECT_FALSE(await(handler.job("job-1", stale)));
    controller->setMeetingRecordingEntry(nullptr);
    EXPECT_EQ(std::get<LocalAPITranscribeStartResult::Failed>(await(handler.start("/x.wav", lease())).value).message,
              "recorder unavailable");
    EXPECT_EQ(recording.imports.size(), 1u);
}

TEST_F(LocalAPIBridgeTest, TheRenameHandlerRenamesASavedMeeting)
{
    startUp();
    enable(testing::freeLoopbackPort());
    const Date start = dateFromSecondsSince1970(1767261600);
    const std::int64_t id = store.insertMeeting({"Old", std::nullopt, start, start, "", "", std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                                MeetingSource::meeting, {});
    const LocalAPIMeetingRenameHandler rename = controller->localAPI().makeLocalAPIMeetingRenameHandler();
    EXPECT_EQ(await(rename(id, "New", lease())), LocalAPIMeetingRenameResult::renamed);
    EXPECT_EQ(store.meeting(id)->title, "New");
    EXPECT_EQ(await(rename(id + 100, "New", lease())), LocalAPIMeetingRenameResult::notFound);
    const LocalAPIDatabaseReadinessLease stale = lease();
    controller->localAPI().withdrawLibrary();
    EXPECT_EQ(await(rename(id, "Newer", stale)), LocalAPIMeetingRenameResult::unavailable);
    EXPECT_EQ(store.meeting(id)->title, "New");
}

}  // namespace
}  // namespace tandrel
