#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "TandrelApp/AppShell/DetectionTraceRecorder.hpp"
#include "TandrelCore/Support/TestFiles.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Evidence = MeetingCandidate::Evidence;
using testing::readTextFile;
using testing::permissionBits;

const DetectionDate baseTime = DetectionDate{} + 800'000'000s;

// Splits on line feeds and parses every part: each must be one whole JSON object.
std::vector<nlohmann::json> linesOf(const fs::path& file) {
    const std::string content = readTextFile(file);
    EXPECT_TRUE(content.empty() || content.back() == '\n');
    std::vector<nlohmann::json> lines;
    std::istringstream stream(content);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

MeetingSignalSnapshot snapshotAt(DetectionDate now, std::optional<CalendarEventContext> calendarEvent = std::nullopt) {
    return MeetingSignalSnapshot{
        .micActive = true,
        .cameraActive = false,
        .calendarEvent = std::move(calendarEvent),
        .runningApps = {{"us.zoom.xos", true}},
        .browserMeetings = {},
        .audioInputProcesses = {},
        .foregroundBundleID = std::nullopt,
        .now = now,
    };
}

MeetingCandidate zoomCandidate() {
    return MeetingCandidate("zoom:1", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt,
                            {Evidence::micActive, Evidence::dedicatedApp}, baseTime, std::nullopt, std::nullopt,
                            "us.zoom.xos", std::nullopt, std::nullopt);
}

const DetectionTraceEvent::RecordingState idle{true, false, false, false};

class DetectionTraceRecorderTest : public ::testing::Test {
protected:
    fs::path support() const { return directory_.path(); }
    fs::path traces() const { return support() / "DetectionTraces"; }

    std::unique_ptr<DetectionTraceRecorder> recorder(AppDistributionChannel channel, bool capture = true,
                                                     std::int64_t maximumBytes = DetectionTraceRecorder::defaultMaximumBytes) {
        return DetectionTraceRecorder::create(capture, channel, support(), baseTime, maximumBytes, log_,
                                              [this](const fs::path& path) { excluded_.push_back(path); });
    }
    std::vector<std::string> logged(LogLevel level) const {
        std::vector<std::string> lines;
        for (const LogEmission& emission : emissions_) {
            if (emission.level == level) {
                lines.push_back(emission.publicLine);
            }
        }
        return lines;
    }

    testing::TemporaryDirectory directory_;
    std::vector<LogEmission> emissions_;
    Log log_{"detection-trace", "DetectionTrace", [this](const LogEmission& emission) { emissions_.push_back(emission); }};
    std::vector<fs::path> excluded_;
};

TEST_F(DetectionTraceRecorderTest, OnlyDevelopmentAndCanaryBuildsWithTheSettingOnRecord) {
    EXPECT_EQ(recorder(AppDistributionChannel::production), nullptr);
    EXPECT_EQ(recorder(AppDistributionChannel::dev, false), nullptr);
    EXPECT_TRUE(emissions_.empty());

    for (const AppDistributionChannel channel : {AppDistributionChannel::dev, AppDistributionChannel::canary}) {
        emissions_.clear();
        const auto trace = recorder(channel);
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(logged(LogLevel::notice), std::vector<std::string>{"[detection-trace] sensitive_capture_enabled"});
        EXPECT_FALSE(fs::exists(trace->fileURL()));  // nothing on disk before the first line
    }
    EXPECT_FALSE(fs::exists(traces()));
}

TEST_F(DetectionTraceRecorderTest, EachEvaluationBecomesOnePrivateJSONLine) {
    const auto trace = recorder(AppDistributionChannel::dev);
    const std::string name = trace->fileURL().filename().string();
    EXPECT_TRUE(name.starts_with("run-") && name.ends_with(".jsonl")) << name;
    EXPECT_EQ(UUID::fromCanonicalLowercaseText(name.substr(4, 36)).has_value(), true) << name;

    const MeetingAutoStopSignalContext autoStop{true, false, {"us.zoom.xos"}, {}, {}, {"us.zoom.xos"}, {}, false};
    trace->record(snapshotAt(baseTime + 1500ms, CalendarEventContext("event-1", "Standup", std::nullopt, true)), autoStop,
                  zoomCandidate(), {true, true, false, false});
    trace->record(snapshotAt(baseTime - 2s), std::nullopt, std::nullopt, idle);

    EXPECT_EQ(permissionBits(traces()), 0700u);
    EXPECT_EQ(permissionBits(trace->fileURL()), 0600u);
    EXPECT_EQ(excluded_.front(), traces());
    EXPECT_NE(std::find(excluded_.begin(), excluded_.end(), trace->fileURL()), excluded_.end());

    const std::vector<nlohmann::json> lines = linesOf(trace->fileURL());
    ASSERT_EQ(lines.size(), 2u);
    const nlohmann::json& first = lines[0];
    EXPECT_DOUBLE_EQ(first["offsetSeconds"].get<double>(), 1.5);
    EXPECT_EQ(first["snapshot"]["calendarEvent"], (nlohmann::json{{"id", "event-1"}, {"title", "Standup"}, {"titleWasProvided", true}}));
    EXPECT_EQ(first["autoStopContext"]["activeInputBundleIDs"], nlohmann::json::array({"us.zoom.xos"}));
    EXPECT_EQ(first["recordingState"]["isRecording"], true);
    EXPECT_EQ(first["expect"]["hasCandidate"], true);
    EXPECT_EQ(first["expect"]["candidateID"], "zoom:1");
    EXPECT_EQ(first["expect"]["evidence"].size(), 2u);
    for (const char* flag : {"armAutoStopFromCandidate", "markRecordingStarted", "markUserDismissed", "markAutoDismissed"}) {
        EXPECT_EQ(first[flag], false) << flag;
    }

    const nlohmann::json& second = lines[1];
    EXPECT_DOUBLE_EQ(second["offsetSeconds"].get<double>(), -2.0);
    EXPECT_FALSE(second.contains("autoStopContext"));
    EXPECT_FALSE(second["snapshot"].contains("calendarEvent"));
    EXPECT_EQ(second["expect"], (nlohmann::json{{"hasCandidate", false}}));
    EXPECT_TRUE(logged(LogLevel::error).empty());
}

TEST_F(DetectionTraceRecorderTest, AFullRunFileKeepsItsNewestWholeLines) {
    const auto trace = recorder(AppDistributionChannel::canary, true, 4000);
    for (int second = 0; second < 60; ++second) {
        trace->record(snapshotAt(baseTime + std::chrono::seconds(second)), std::nullopt, std::nullopt, idle);
    }
    EXPECT_LE(fs::file_size(trace->fileURL()), 4000u);
    const std::vector<nlohmann::json> lines = linesOf(trace->fileURL());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["offsetSeconds"], 59.0);
    EXPECT_EQ(lines.front()["offsetSeconds"].get<double>() + static_cast<double>(lines.size()) - 1, 59.0);
}

TEST_F(DetectionTraceRecorderTest, ALinkedTraceFolderLosesTheLineAndIsNeverWrittenThrough) {
    fs::create_directory(support() / "elsewhere");
    fs::create_directory_symlink(support() / "elsewhere", traces());
    const auto trace = recorder(AppDistributionChannel::dev);
    trace->record(snapshotAt(baseTime), std::nullopt, std::nullopt, idle);
    trace->record(snapshotAt(baseTime + 1s), std::nullopt, std::nullopt, idle);
    EXPECT_EQ(logged(LogLevel::error), (std::vector<std::string>(2, "[detection-trace] failed_to_write_detection_trace")));
    EXPECT_TRUE(fs::is_empty(support() / "elsewhere"));
}

// The box reads the build's name from the environment: a development build named as a channel.
class DetectionTraceRecorderBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TANDREL_APP_SUPPORT_DIRECTORY_NAME", "Velloro Alpha", 1);
        fs::create_directories(home_.path() / ".local" / "share" / "Velloro Alpha");
    }
    void TearDown() override { unsetenv("TANDREL_APP_SUPPORT_DIRECTORY_NAME"); }

    testing::TemporaryHome home_;
    ManualClock clock_{Clock::WallTime{} + 900'000'000s};
};

TEST_F(DetectionTraceRecorderBoxTest, TheFirstResolutionDecidesForTheLifeOfTheBox) {
    DetectionTraceRecorderBox off(clock_);
    EXPECT_EQ(off.resolve(false), nullptr);
    EXPECT_EQ(off.resolve(true), nullptr);  // turning the setting on later starts nothing

    DetectionTraceRecorderBox on(clock_);
    DetectionTraceRecorder* const recorder = on.resolve(true);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(on.resolve(false), recorder);  // nor does turning it off stop a recorder
    recorder->record(snapshotAt(clock_.wallNow() + 3s), std::nullopt, std::nullopt, idle);
    EXPECT_EQ(recorder->fileURL().parent_path().parent_path().filename(), "Velloro Alpha");
    EXPECT_EQ(linesOf(recorder->fileURL()).at(0)["offsetSeconds"], 3.0);
}

}  // namespace
}  // namespace tandrel
