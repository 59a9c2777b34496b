// The sensor attribution monitor over a fake child process whose output the test writes.
#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionMonitor.hpp"

namespace tandrel {
namespace {

const DetectionDate monitorStart = DetectionDate{} + std::chrono::seconds(1'700'000'000);

class FakeProcess final : public SensorAttributionProcess {
public:
    struct Shared {
        std::function<void(const std::string&)> read;
        std::function<void()> terminated;
        bool running = false;
        bool failsToRun = false;
        int runs = 0;
        int terminations = 0;
        int closes = 0;
    };
    explicit FakeProcess(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool isRunning() const override { return shared_->running; }
    void installReadHandler(std::function<void(const std::string&)> handler) override { shared_->read = std::move(handler); }
    void installTerminationHandler(std::function<void()> handler) override { shared_->terminated = std::move(handler); }
    void run() override {
        ++shared_->runs;
        if (shared_->failsToRun) {
            throw std::runtime_error("no such program");
        }
        shared_->running = true;
    }
    void terminate() override {
        ++shared_->terminations;
        shared_->running = false;
        if (shared_->terminated) {
            shared_->terminated();
        }
    }
    void stopReads() override {}
    void closeResources() override { ++shared_->closes; }

private:
    std::shared_ptr<Shared> shared_;
};

class SensorAttributionMonitorTest : public ::testing::Test {
protected:
    SensorAttributionMonitorTest() {
        monitor.onAttributionsChanged = [this] { ++announcements; };
    }
    std::shared_ptr<FakeProcess::Shared> child = std::make_shared<FakeProcess::Shared>();
    DetectionDate now = monitorStart;
    int announcements = 0;
    std::vector<std::string> lines;
    SensorAttributionMonitor monitor{[this] { return std::make_unique<FakeProcess>(child); }, [this] { return now; },
                                     Log("meeting-detection", "MeetingDetection",
                                         [this](const LogEmission& line) { lines.push_back(line.publicLine); })};
};

TEST(SensorAttributionParseTest, TheMarkerLineGivesTheQuotedMicAndCameraItems)
{
    struct Case {
        std::string line;
        std::optional<std::pair<std::set<std::string>, std::set<std::string>>> expected;
    };
    const std::string prefix = "2024-01-01 ControlCenter: Active activity attributions changed to [";
    const std::vector<Case> cases{
        {prefix + "\"mic:us.zoom.xos\", \"cam:com.google.Chrome\"]", {{{"us.zoom.xos"}, {"com.google.Chrome"}}}},
        {prefix + "]", {{{}, {}}}},
        {prefix + "\"mic:a\", \"mic:a\", \"spk:b\", mic:c]", {{{"a"}, {}}}},
        {prefix + "\"mic:a\"", std::nullopt},  // no closing bracket
        {"active activity attributions changed to [\"mic:a\"]", std::nullopt},  // the marker's case counts
        {"unrelated", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto snapshot = SensorAttributionMonitor::parseSnapshot(c.line, monitorStart);
        ASSERT_EQ(snapshot.has_value(), c.expected.has_value()) << c.line;
        if (snapshot) {
            EXPECT_EQ(snapshot->micBundleIDs, c.expected->first) << c.line;
            EXPECT_EQ(snapshot->cameraBundleIDs, c.expected->second) << c.line;
            EXPECT_EQ(snapshot->observedAt, monitorStart);
        }
    }
}

TEST_F(SensorAttributionMonitorTest, LinesSplitAcrossChunksAreParsedOnceAndTheSnapshotAgesOut)
{
    monitor.start();
    ASSERT_TRUE(child->read);
    EXPECT_EQ(lines.back(), "[meeting-detection] sensor_attribution_stream_started");
    child->read("Active activity attributions changed to [\"mic:us.zoom.xos\", ");
    EXPECT_EQ(announcements, 0);
    child->read("\"cam:com.google.Chrome\"]\nActive activity attrib");
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(lines.back(), "[meeting-detection] sensor_attributions_updated mic_processes=1 camera_processes=1");
    EXPECT_EQ(monitor.snapshot(8, addingSeconds(monitorStart, 8)).micBundleIDs, std::set<std::string>{"us.zoom.xos"});
    EXPECT_EQ(monitor.snapshot(8, addingSeconds(monitorStart, 8.5)), SensorAttributionSnapshot::empty());

    child->read("utions changed to []\n");  // the rest of the second line: cleared, still announced
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(lines.back(), "[meeting-detection] sensor_attributions_cleared");
    monitor.start();  // while streaming: no second child
    EXPECT_EQ(child->runs, 1);
}

TEST_F(SensorAttributionMonitorTest, OutputAfterStopIsDroppedAndAFailedStartLeavesNoOwner)
{
    monitor.start();
    const auto reads = child->read;
    auto stopped = monitor.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(child->terminations, 1);
    ManualExecutor main;
    stopped->startDetached(main);
    main.runUntilIdle();
    EXPECT_TRUE(stopped->isDone());
    EXPECT_EQ(child->closes, 1);
    EXPECT_FALSE(monitor.hasProcessOwner());
    reads("Active activity attributions changed to [\"mic:a\"]\n");
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(monitor.snapshot(8, monitorStart), SensorAttributionSnapshot::empty());
    EXPECT_FALSE(monitor.stop());

    child->failsToRun = true;
    monitor.start();
    EXPECT_EQ(lines.back(), "[meeting-detection] sensor_attribution_stream_failed");
    EXPECT_FALSE(monitor.hasProcessOwner());
    EXPECT_EQ(child->closes, 2);
}

TEST_F(SensorAttributionMonitorTest, AChildThatExitsOnItsOwnKeepsTheLastSnapshotUntilItAgesOut)
{
    monitor.start();
    child->read("Active activity attributions changed to [\"cam:x\"]\n");
    child->running = false;  // exits by itself
    child->terminated();
    EXPECT_FALSE(monitor.hasProcessOwner());
    EXPECT_EQ(monitor.snapshot(8, monitorStart).cameraBundleIDs, std::set<std::string>{"x"});
    EXPECT_EQ(child->runs, 1);  // not restarted
}

}  // namespace
}  // namespace tandrel
