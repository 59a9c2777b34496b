// The camera flag over fake video nodes in a temporary folder, held open by real child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/CameraActivityMonitor.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

extern char** environ;

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// A process that holds `node` open (as its descriptor 3) until it is killed.
class Holder {
public:
    explicit Holder(const std::filesystem::path& node) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 3, node.c_str(), O_RDONLY, 0);
        char* arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        spawned_ = posix_spawnp(&pid_, "sleep", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Holder() { release(); }
    void release() {
        if (spawned_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            spawned_ = false;
        }
    }
    bool spawned() const { return spawned_; }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
};

class CameraActivityMonitorTest : public ::testing::Test {
protected:
    CameraActivityMonitorTest() {
        makeNode("video0");
        std::ofstream(folder / "video-notes");  // not a camera node: its name has no number
        monitor.onCameraStateChanged = [this](bool active) { reports.push_back(active); };
    }

    void makeNode(const std::string& name) { std::ofstream(folder / name) << ""; }

    // Pumps the main executor until the flag reads `expected` or two seconds pass.
    bool settlesAt(bool expected) {
        for (int step = 0; step < 200; ++step) {
            main.runUntilIdle();
            if (monitor.isCameraActive() == expected) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    testing::TemporaryDirectory folder;
    ManualExecutor main;
    CameraActivityMonitor monitor{main, CameraDeviceLocations{folder.path(), "video", "/proc"}};
    std::vector<bool> reports;
};

TEST_F(CameraActivityMonitorTest, AHolderOfACameraNodeSetsTheFlagAndReleasingItClearsIt)
{
    monitor.start();
    EXPECT_EQ(monitor.monitoredDeviceCount(), 1U);
    EXPECT_FALSE(monitor.isCameraActive());
    EXPECT_TRUE(reports.empty());

    Holder first(folder / "video0");
    ASSERT_TRUE(first.spawned());
    ASSERT_TRUE(settlesAt(true));
    first.release();
    ASSERT_TRUE(settlesAt(false));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    monitor.stop();
}

TEST_F(CameraActivityMonitorTest, APluggedCameraIsWatchedAndOnlyChangesOfTheFlagAreReported)
{
    monitor.start();
    makeNode("video1");
    for (int step = 0; step < 200 && monitor.monitoredDeviceCount() != 2; ++step) {
        main.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(monitor.monitoredDeviceCount(), 2U);

    Holder first(folder / "video1");
    ASSERT_TRUE(settlesAt(true));
    Holder second(folder / "video0");  // a second camera starting: no new report
    std::this_thread::sleep_for(100ms);
    main.runUntilIdle();
    first.release();
    std::this_thread::sleep_for(100ms);
    main.runUntilIdle();
    EXPECT_TRUE(monitor.isCameraActive());  // the other still runs
    second.release();
    ASSERT_TRUE(settlesAt(false));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(CameraActivityMonitorTest, AStoppedMonitorKeepsItsFlagAndAFolderWithoutCamerasReadsIdle)
{
    Holder holder(folder / "video0");
    monitor.start();
    EXPECT_TRUE(monitor.isCameraActive());  // read at once on start
    monitor.stop();
    holder.release();
    std::this_thread::sleep_for(50ms);
    main.runUntilIdle();
    EXPECT_TRUE(monitor.isCameraActive());
    EXPECT_EQ(monitor.monitoredDeviceCount(), 0U);
    // Started again, the first check reports what changed meanwhile.
    monitor.start();
    EXPECT_FALSE(monitor.isCameraActive());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    monitor.stop();

    testing::TemporaryDirectory empty;
    CameraActivityMonitor none(main, CameraDeviceLocations{empty.path(), "video", "/proc"});
    none.start();
    EXPECT_FALSE(none.isCameraActive());
    EXPECT_EQ(none.monitoredDeviceCount(), 0U);
}

}  // namespace
}  // namespace tandrel
