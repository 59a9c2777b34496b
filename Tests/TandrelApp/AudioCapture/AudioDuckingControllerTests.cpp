#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"
#include "TandrelApp/AudioCapture/CoreAudioDuckingDeviceClient.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

extern char** environ;

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using StreamIdentity = AudioDuckingDeviceClient::StreamIdentity;
using ElementProperty = AudioDuckingDeviceClient::ElementProperty;

constexpr const char* childVariable = "VELLORO_DUCKING_CHILD_RECORD";

std::shared_ptr<CoreAudioDuckingDeviceClient> soundServerClient() {
    return std::make_shared<CoreAudioDuckingDeviceClient>(std::make_unique<SoundServerDeviceReader>());
}

// Runs the work queued so far on the ducking queue, then returns.
void settle(SerialQueue& queue) {
    queue.sync([] {});
}

// The child side of the crash test: ducks what plays, says so on standard output and waits to be
// killed. Runs before main when the test binary is started with the variable set.
[[maybe_unused]] const bool childRan = [] {
    const char* record = std::getenv(childVariable);
    if (record == nullptr) {
        return false;
    }
    auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking");
    AudioDuckingController controller(soundServerClient(), queue, 0.5, 0.05, std::filesystem::path(record));
    controller.beginDictationDucking(true);
    settle(*queue);
    std::fputs("ducked\n", stdout);
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}();

// A process playing silence into `sink`, under a client name the tests find its stream by.
class Player {
public:
    Player(const std::string& name, const std::string& sink)
        : name_(name),
          command_("exec pacat --playback --client-name=" + name + " --device=" + sink + " --latency-msec=20 --raw </dev/zero") {
        // pacat may take seconds to start on a loaded machine.
        for (int attempt = 0; attempt < 500 && !stream(); ++attempt) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Player() { command_.terminate(); }

    // Its stream as the ducking client sees it on any output.
    std::optional<StreamIdentity> stream() {
        // The server numbers sinks on from every one the earlier tests loaded: ask it which one plays us.
        auto server = platform::SoundServerContext::connect("velloro-test-lookup",
                                                           std::chrono::steady_clock::now() + 2s);
        if (!server) {
            return std::nullopt;
        }
        auto client = soundServerClient();
        for (const auto& input : server->sinkInputs(std::chrono::steady_clock::now() + 2s)) {
            if (input.applicationName != name_) {
                continue;
            }
            for (const StreamIdentity& element : client->supportedElements(ElementProperty::mute, input.sinkIndex)) {
                if (element.applicationName == name_) {
                    return element;
                }
            }
        }
        return std::nullopt;
    }
    std::optional<bool> muted() {
        const auto element = stream();
        return element ? soundServerClient()->isMuted(*element) : std::nullopt;
    }
    bool setMuted(bool muted) {
        const auto element = stream();
        return element && soundServerClient()->setMuted(muted, *element);
    }

private:
    std::string name_;
    testing::BackgroundCommand command_;
};

class AudioDuckingControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
    }
    void TearDown() override { testing::pactl("set-default-sink velloro_test_output"); }

    std::filesystem::path record() const { return root_.path() / AudioDuckingController::restoreRecordFileName; }

    // Restores and waits for the completion.
    void restore(AudioDuckingController& controller) {
        std::promise<void> done;
        controller.restoreDictationDucking([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    }

    testing::TemporaryDirectory root_;
    std::shared_ptr<SerialQueue> queue_ = std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking");
};

TEST_F(AudioDuckingControllerTest, OnASpeakerRouteMutesPlayingStreamsAndRestoresOnlyWhatItChanged) {
    Player music("velloro-test-music", "velloro_test_output");
    Player call("velloro-test-call", "velloro_test_output");
    Player muted("velloro-test-muted", "velloro_test_output");
    ASSERT_TRUE(music.stream() && call.stream() && muted.stream());
    ASSERT_TRUE(muted.setMuted(true));
    AudioDuckingController controller(soundServerClient(), queue_, 0.5, 0.05, record());

    controller.beginDictationDucking(true);
    settle(*queue_);
    EXPECT_EQ(music.muted(), true);
    EXPECT_EQ(call.muted(), true);
    EXPECT_EQ(muted.muted(), true);
    EXPECT_TRUE(std::filesystem::exists(record()));
    EXPECT_EQ(std::filesystem::status(record()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ASSERT_TRUE(call.setMuted(false));  // the user unmutes the call by hand meanwhile
    restore(controller);
    EXPECT_EQ(music.muted(), false);
    EXPECT_EQ(call.muted(), false);
    EXPECT_EQ(muted.muted(), true);  // muted before the dictation: never touched
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(AudioDuckingControllerTest, OnAHeadphoneRouteTouchesNothing) {
    testing::LoadedModule headphones("module-null-sink sink_name=velloro_test_headphones "
                                     "sink_properties=device.form_factor=headphone");
    ASSERT_TRUE(headphones.loaded());
    ASSERT_TRUE(testing::pactl("set-default-sink velloro_test_headphones"));
    Player music("velloro-test-music", "velloro_test_headphones");
    ASSERT_TRUE(music.stream());
    AudioDuckingController controller(soundServerClient(), queue_, 0.5, 0.05, record());

    controller.beginDictationDucking(true);
    settle(*queue_);
    EXPECT_EQ(music.muted(), false);
    EXPECT_FALSE(std::filesystem::exists(record()));
    restore(controller);
    EXPECT_EQ(music.muted(), false);
}

TEST_F(AudioDuckingControllerTest, ACrashWhileDuckingLeavesARecordThatTheNextStartRestores) {
    Player music("velloro-test-music", "velloro_test_output");
    ASSERT_TRUE(music.stream());

    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string variable = std::string(childVariable) + "=" + record().string();
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>("/proc/self/exe"), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    FILE* lines = ::fdopen(output[0], "r");
    char line[32] = {};
    const bool ducked = std::fgets(line, sizeof line, lines) != nullptr && std::string(line) == "ducked\n";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::fclose(lines);
    ASSERT_TRUE(ducked);

    EXPECT_EQ(music.muted(), true);
    ASSERT_TRUE(std::filesystem::exists(record()));
    auto client = soundServerClient();
    AudioDuckingController::restoreFromRecord(*client, record());
    EXPECT_EQ(music.muted(), false);
    EXPECT_FALSE(std::filesystem::exists(record()));
}

// A device client in memory: one output whose streams can only change their volume.
class VolumeOnlyClient : public AudioDuckingDeviceClient {
public:
    std::map<std::uint32_t, std::vector<std::uint32_t>> volumes{{1, {39321, 39321}}, {2, {39321}}, {3, {65536}}};
    double rate = 48000;
    std::uint32_t defaultDevice = 7;

    std::optional<std::uint32_t> defaultOutputDeviceID() override { return defaultDevice; }
    bool deviceExists(std::uint32_t device) override { return device == 7 || device == 8; }
    std::optional<double> nominalSampleRate(std::uint32_t) override { return rate; }
    std::vector<StreamIdentity> supportedElements(ElementProperty property, std::uint32_t) override {
        if (property == ElementProperty::mute) {
            return {};
        }
        if (defaultDevice == 8) {
            return {{3, 102, "video"}};
        }
        return {{1, 100, "music"}, {2, 101, "call"}};
    }
    std::optional<bool> isMuted(const StreamIdentity&) override { return std::nullopt; }
    bool setMuted(bool, const StreamIdentity&) override { return false; }
    std::optional<std::vector<std::uint32_t>> channelVolumes(const StreamIdentity& element) override {
        return volumes.at(element.index);
    }
    bool setChannelVolumes(const std::vector<std::uint32_t>& values, const StreamIdentity& element) override {
        volumes[element.index] = values;
        return true;
    }
    AudioOutputRouteKind defaultOutputRouteKind() override { return AudioOutputRouteKind::speakerLike; }
    AudioOutputActivityStatus outputActivityStatus() override { return AudioOutputActivityStatus::active; }
};

TEST(AudioDuckingControllerVolumeTest, ZeroesVolumesWithoutMuteAndKeepsAVolumeTheUserRaised) {
    testing::TemporaryDirectory root;
    auto client = std::make_shared<VolumeOnlyClient>();
    auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking");
    AudioDuckingController controller(client, queue, 0, 0, root.path() / "record.json");
    controller.beginDictationDucking(true);
    settle(*queue);
    EXPECT_EQ(client->volumes[1], (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(client->volumes[2], (std::vector<std::uint32_t>{0}));
    queue->sync([&] { client->volumes[2] = {20000}; });  // raised by hand
    std::promise<void> done;
    controller.restoreDictationDucking([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(2s), std::future_status::ready);
    EXPECT_EQ(client->volumes[1], (std::vector<std::uint32_t>{39321, 39321}));
    EXPECT_EQ(client->volumes[2], (std::vector<std::uint32_t>{20000}));
}

TEST(AudioDuckingControllerVolumeTest, ANewDefaultOutputIsDuckedTooAndTheRestoreCoversBoth) {
    auto client = std::make_shared<VolumeOnlyClient>();
    auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking");
    AudioDuckingController controller(client, queue, 0, 0, std::nullopt);
    controller.beginDictationDucking(true);
    queue->sync([&] { client->defaultDevice = 8; });  // headphones unplugged: the speakers are the default now
    controller.ensureCurrentDefaultDucked();
    settle(*queue);
    EXPECT_EQ(client->volumes[1], (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(client->volumes[3], (std::vector<std::uint32_t>{0}));
    std::promise<void> done;
    controller.restoreDictationDucking([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(2s), std::future_status::ready);
    EXPECT_EQ(client->volumes[1], (std::vector<std::uint32_t>{39321, 39321}));
    EXPECT_EQ(client->volumes[3], (std::vector<std::uint32_t>{65536}));
}

TEST(AudioDuckingControllerVolumeTest, ARestoreWaitsForTheOutputRateToComeBackAndABeginCancelsIt) {
    testing::TemporaryDirectory root;
    auto client = std::make_shared<VolumeOnlyClient>();
    auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking");
    AudioDuckingController controller(client, queue, 5, 0.01, std::nullopt);
    controller.beginDictationDucking(true);
    settle(*queue);
    queue->sync([&] { client->rate = 16000; });  // a headset's codec switched
    bool restored = false;
    controller.restoreDictationDucking([&] { restored = true; });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(queue->sync([&] { return restored; }));
    EXPECT_EQ(queue->sync([&] { return client->volumes[1]; }), (std::vector<std::uint32_t>{0, 0}));
    queue->sync([&] { client->rate = 48000.2; });
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(queue->sync([&] { return restored; }));
    EXPECT_EQ(queue->sync([&] { return client->volumes[1]; }), (std::vector<std::uint32_t>{39321, 39321}));

    // Back-to-back dictations: a begin while a restore waits keeps the output silent.
    controller.beginDictationDucking(true);
    settle(*queue);
    queue->sync([&] { client->rate = 16000; });
    bool secondRestored = false;
    controller.restoreDictationDucking([&] { secondRestored = true; });
    controller.beginDictationDucking(true);
    std::this_thread::sleep_for(100ms);
    queue->sync([&] { client->rate = 48000; });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(queue->sync([&] { return secondRestored; }));
    EXPECT_EQ(queue->sync([&] { return client->volumes[1]; }), (std::vector<std::uint32_t>{0, 0}));
}

}  // namespace
}  // namespace tandrel
