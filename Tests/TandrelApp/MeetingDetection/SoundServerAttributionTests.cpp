// Who records, as the private sound server of scripts/with-test-services sees it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <filesystem>
#include <thread>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "Platform/Sound/SoundRecordStream.hpp"
#include "TandrelApp/MeetingDetection/AudioProcessAttributionCollector.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/MeetingMediaSignalFilter.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionMonitor.hpp"

extern char** environ;

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// A `parecord` that records the default source into nothing until it is killed; with a program
// name, it tells the sound server it is that program (as a meeting application would).
class Recorder {
public:
    explicit Recorder(std::optional<std::string> programName = std::nullopt) {
        char* arguments[] = {const_cast<char*>("parecord"), const_cast<char*>("--raw"), const_cast<char*>("/dev/null"),
                             nullptr};
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            variables.emplace_back(*entry);
        }
        if (programName) {
            variables.push_back("PULSE_PROP=application.process.binary=" + *programName);
        }
        std::vector<char*> environment;
        for (auto& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        spawned_ = posix_spawnp(&pid_, "parecord", nullptr, nullptr, arguments, environment.data()) == 0;
    }
    ~Recorder() {
        if (spawned_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
};

template <typename Predicate>
std::vector<AudioProcessActivity> waitFor(MeetingAudioSystem& audio, Predicate predicate) {
    std::vector<AudioProcessActivity> processes;
    for (int attempt = 0; attempt < 100; ++attempt) {
        processes = audio.activeInputProcesses();
        if (predicate(processes)) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return processes;
}

TEST(SoundServerAttributionTest, ARunningRecorderIsAttributedAndOurOwnCaptureIsFilteredOut)
{
    const std::string self(MeetingCandidateResolver::applicationBundleIdentifier);
    AudioProcessAttributionCollector audio(self, LinuxApplicationIdentities::shipped(), ::getpid());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    platform::SoundRecordStream::Options options;
    options.clientName = "SoundServerAttributionTests";
    const auto ownStream = platform::SoundRecordStream::open(options, deadline);
    ASSERT_NE(ownStream, nullptr);
    ownStream->start(deadline);
    Recorder recorder;
    ASSERT_TRUE(recorder.spawned());

    const auto holdsBoth = [&](const std::vector<AudioProcessActivity>& processes) {
        return std::ranges::any_of(processes, [&](const auto& p) { return p.pid == recorder.pid(); }) &&
               std::ranges::any_of(processes, [&](const auto& p) { return p.pid == ::getpid(); });
    };
    const auto processes = waitFor(audio, holdsBoth);
    ASSERT_TRUE(holdsBoth(processes));
    const auto recording = std::ranges::find(processes, recorder.pid(), &AudioProcessActivity::pid);
    // Unknown to the identity table, it goes by its program name: parecord is pacat under another name.
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(recorder.pid()) + "/exe").filename();
    EXPECT_EQ(recording->bundleID, program.string());
    EXPECT_EQ(recording->appName, "parecord");  // the name it gives the sound server
    EXPECT_TRUE(recording->isRunningInput);
    ASSERT_EQ(recording->deviceIDs.size(), 1U);
    EXPECT_TRUE(audio.isInputDeviceRunning(recording->deviceIDs[0]));
    EXPECT_EQ(audio.defaultInputDeviceID(), recording->deviceIDs[0]);
    EXPECT_EQ(std::ranges::find(processes, ::getpid(), &AudioProcessActivity::pid)->bundleID, self);

    const auto signals = MeetingMediaSignalFilter::apply(true, false, processes, {}, self);
    EXPECT_TRUE(signals.micActive);
    ASSERT_EQ(signals.audioInputProcesses.size(), processes.size() - 1);
    EXPECT_TRUE(std::ranges::none_of(signals.audioInputProcesses, [](const auto& p) { return p.pid == ::getpid(); }));

    // Our own capture alone does not count as microphone use.
    const auto ownOnly = MeetingMediaSignalFilter::apply(
        true, false, {*std::ranges::find(processes, ::getpid(), &AudioProcessActivity::pid)}, {}, self);
    EXPECT_FALSE(ownOnly.micActive);
}

TEST(SoundServerAttributionTest, NobodyRecordingLeavesTheInputDeviceIdle)
{
    AudioProcessAttributionCollector audio("com.pavik.tandrel", LinuxApplicationIdentities::shipped(), ::getpid());
    const auto processes = waitFor(audio, [](const auto& list) { return list.empty(); });
    EXPECT_TRUE(processes.empty());
    const auto device = audio.defaultInputDeviceID();
    ASSERT_TRUE(device);
    EXPECT_FALSE(audio.isInputDeviceRunning(*device));
    EXPECT_FALSE(audio.isInputDeviceRunning(0));
}

TEST(SoundServerAttributionTest, TheHelperProgramNamesARecordingMeetingAppForTheSensorAttribution)
{
    std::atomic<int> announcements = 0;
    SensorAttributionMonitor monitor(SensorAttributionMonitor::helperProcessFactory(TANDREL_SENSOR_HELPER),
                                     [] { return std::chrono::system_clock::now(); });
    monitor.onAttributionsChanged = [&] { ++announcements; };
    monitor.start();
    const auto waitUntil = [&](auto predicate) {
        for (int attempt = 0; attempt < 100 && !predicate(); ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
        return predicate();
    };
    ASSERT_TRUE(waitUntil([&] { return announcements.load() >= 1; }));  // the first, empty report
    {
        Recorder zoom("zoom");
        ASSERT_TRUE(zoom.spawned());
        EXPECT_TRUE(waitUntil([&] {
            return monitor.snapshot(8, std::chrono::system_clock::now()).micBundleIDs == std::set<std::string>{"us.zoom.xos"};
        }));
    }
    EXPECT_TRUE(waitUntil([&] { return monitor.snapshot(8, std::chrono::system_clock::now()).micBundleIDs.empty(); }));
    auto stopped = monitor.stop();
    ASSERT_TRUE(stopped);
    ManualExecutor main;
    stopped->startDetached(main);
    main.runUntil([&] { return stopped->isDone(); });
    EXPECT_FALSE(monitor.hasProcessOwner());
}

}  // namespace
}  // namespace tandrel
