#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "EchoTestSignals.hpp"
#include "TandrelApp/EchoCancellation/MeetingSessionDiagnostics.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace meeting_diagnostics;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class MeetingSessionDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(support / "MeetingDiagnostics.enabled", ""); }

    MeetingSessionDiagnostics::Settings settings(std::int64_t budget = 2147483648) {
        MeetingSessionDiagnostics::Settings s;
        s.supportDirectory = support.path();
        s.channel = AppDistributionChannel::dev;
        s.environmentValue = "1";
        s.maximumDiagnosticBytes = budget;
        s.diagnosticLog = &log;
        return s;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        for (const auto& e : emissions) {
            lines.push_back(e.publicLine);
        }
        return lines;
    }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count_if(emissions.begin(), emissions.end(), [&](const LogEmission& e) {
            return e.publicLine.find(event) != std::string::npos;
        }));
    }
    fs::path root() const { return support.path() / "MeetingDiagnostics"; }

    testing::TemporaryDirectory support;
    std::vector<LogEmission> emissions;
    Log log{"meeting-diagnostics", "MeetingDiagnostics", [this](const LogEmission& e) { emissions.push_back(e); }};
    const Date start = dateFromSecondsSince1970(1772357400.0);  // 2026-03-01T09:30:00Z
};

TEST(MeetingSessionDiagnosticsSwitch, TruthyValues) {
    for (const auto& [value, expected] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {"", false}, {"on", false}, {"2", false}, {"1", true}, {"true", true}, {" YES \n", true}}) {
        EXPECT_EQ(MeetingSessionDiagnostics::isTruthy(value), expected) << value.value_or("(unset)");
    }
}

TEST_F(MeetingSessionDiagnosticsTest, OffInProductionBuildsAndWithoutTheMarker) {
    auto production = settings();
    production.channel = AppDistributionChannel::production;
    production.environmentValue = "true";
    EXPECT_FALSE(MeetingSessionDiagnostics("Standup", start, production).enabled());
    EXPECT_FALSE(fs::exists(root()));
    EXPECT_TRUE(emissions.empty());

    fs::remove(support / "MeetingDiagnostics.enabled");
    EXPECT_FALSE(MeetingSessionDiagnostics("Standup", start, settings()).enabled());
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(MeetingSessionDiagnosticsTest, PlainFileInPlaceOfTheRootFailsSetUpQuietlyForTheMeeting) {
    writeBytes(root(), "not a folder");
    MeetingSessionDiagnostics diagnostics("Standup", start, settings());
    EXPECT_TRUE(diagnostics.enabled());
    EXPECT_FALSE(diagnostics.outputDirectory());
    EXPECT_EQ(count("failed_to_create_diagnostics_directory"), 1U);
    EXPECT_EQ(readAll(root()), "not a folder");
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>(10, 1));
}

TEST_F(MeetingSessionDiagnosticsTest, OverBudgetAppendDeletesTheRunAndLogsOnce) {
    MeetingSessionDiagnostics diagnostics("Standup", start, settings(244));
    ASSERT_TRUE(diagnostics.outputDirectory());
    const fs::path run = *diagnostics.outputDirectory();
    EXPECT_EQ(fs::file_size(run / "cleaned-mic-aec.wav"), 44U);
    EXPECT_EQ(count("sensitive_capture_enabled"), 1U);
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>(100, 7));
    EXPECT_EQ(fs::file_size(run / "cleaned-mic-aec.wav"), 244U) << "exactly at the budget is allowed";
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>(1, 7));
    EXPECT_FALSE(fs::exists(run));
    EXPECT_EQ(count("capture_disabled_capacity_exceeded additional_bytes=2"), 1U) << ::testing::PrintToString(events());
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>(1, 7));
    diagnostics.writeFinalReport({});
    EXPECT_EQ(count("capture_disabled"), 1U);
    EXPECT_FALSE(fs::exists(run));
}

TEST_F(MeetingSessionDiagnosticsTest, PruningKeepsTheNineNewestOlderRuns) {
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 12; ++i) {
        const fs::path old = root() / ("run-old-" + std::to_string(i));
        writeBytes(old / "cleaned-mic-aec.wav", std::string(1000, 'x'));
        fs::last_write_time(old, now - std::chrono::hours(24 - i));
    }
    writeBytes(root() / "notes.txt", "a plain file is no run");
    MeetingSessionDiagnostics diagnostics("Standup", start, settings());
    ASSERT_TRUE(diagnostics.outputDirectory());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(fs::exists(root() / ("run-old-" + std::to_string(i))), i >= 3) << i;
    }
    EXPECT_TRUE(fs::exists(root() / "notes.txt"));
}

TEST_F(MeetingSessionDiagnosticsTest, SetUpNeedsRoomForTheWavHeader) {
    for (const auto& [kept, fits] : std::vector<std::pair<std::size_t, bool>>{{957, false}, {956, true}}) {
        fs::remove_all(root());
        writeBytes(root() / "run-old" / "system-audio.wav", std::string(kept, 'x'));
        emissions.clear();
        MeetingSessionDiagnostics diagnostics("Standup", start, settings(1000));
        EXPECT_EQ(diagnostics.outputDirectory().has_value(), fits) << kept;
        EXPECT_EQ(count("failed_to_create_diagnostics_directory"), fits ? 0U : 1U) << kept;
        EXPECT_TRUE(fs::exists(root() / "run-old")) << "the older run fits the budget and is kept";
        if (fits) {
            EXPECT_EQ(MeetingSessionDiagnostics::directoryByteSize(root()), 1000) << "exactly at the budget";
        }
    }
}

TEST_F(MeetingSessionDiagnosticsTest, FinalReportCopiesMeasuresAndEstimatesTheDelay) {
    MeetingSessionDiagnostics diagnostics("Standup", start, settings());
    ASSERT_TRUE(diagnostics.outputDirectory());
    const fs::path run = *diagnostics.outputDirectory();
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>{0, 16384, -32768});

    const auto system = test::modulatedNoise(16000 * 4);
    WavWriter::writeWAV(system, support / "system.wav");
    WavWriter::writeWAV(test::delayed(system, 3200), support / "mic.wav");
    MeetingSessionDiagnostics::FinalReport report;
    report.title = "Standup";
    report.startedAt = start;
    report.endedAt = dateFromSecondsSince1970(1772357460.5);
    report.rawTranscript = "hello";
    report.rawMicURL = support / "mic.wav";
    report.systemAudioURL = support / "system.wav";
    report.diarizationSpeakerIDs = std::vector<std::string>{"A", "B", "A"};
    report.diarizationEngine = "pyannote";
    diagnostics.writeFinalReport(report);
    diagnostics.appendCleanedMicSamples(std::vector<std::int16_t>{5});

    EXPECT_EQ(count("sensitive_capture_finalized"), 1U) << ::testing::PrintToString(events());
    EXPECT_EQ(readAll(run / "raw-transcript.txt"), "hello");
    EXPECT_EQ(fs::file_size(run / "cleaned-mic-aec.wav"), 50U) << "appends after the report are dropped";
    const std::string text = readAll(run / "diagnostics.json");
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["cleanedMicAec"]["rms"], 0.6454972243679028);
    EXPECT_EQ(json["startedAt"], "2026-03-01T09:30:00.000Z");
    EXPECT_EQ(json["durationSeconds"], 60.5);
    EXPECT_EQ(json["diarizationSegments"], 3);
    EXPECT_EQ(json["diarizationSpeakers"], 2);
    EXPECT_EQ(json["identifiedSpeakers"], nlohmann::json::array());
    EXPECT_FALSE(json.contains("systemCapture"));
    EXPECT_FALSE(json.contains("diarizationFailureReason"));
    EXPECT_EQ(json["rawMic"]["sampleCount"], 16000 * 4);
    EXPECT_EQ(json["aecDelayEstimate"]["bestDelayMs"], 200);
    EXPECT_EQ(json["aecDelayEstimate"]["scores"].size(), 19U);
    EXPECT_LT(text.find("\"aec\""), text.find("\"aecDelayEstimate\"")) << "keys are sorted";
    EXPECT_NE(text.find("\n  \"meetingTitle\": \"Standup\""), std::string::npos) << "pretty-printed";
    EXPECT_EQ(readAll(run / "system-audio.wav"), readAll(support / "system.wav"));
}

TEST_F(MeetingSessionDiagnosticsTest, NotANumberMakesTheReportEncodingFailAndKeepsTheRun) {
    Summary summary;
    summary.rawMic = AudioSampleStatsSnapshot{1, 0, std::numeric_limits<double>::quiet_NaN(), 0};
    EXPECT_FALSE(encodeSummary(summary));

    MeetingSessionDiagnostics diagnostics("Standup", start, settings());
    ASSERT_TRUE(diagnostics.outputDirectory());
    MeetingSessionDiagnostics::FinalReport report;
    report.aec.delayHistory.push_back({200, 200, std::nan(""), 0.1, 30, "acceptedConfidence", {}});
    diagnostics.writeFinalReport(report);
    EXPECT_EQ(count("failed_to_write_diagnostics_json"), 1U);
    EXPECT_FALSE(fs::exists(*diagnostics.outputDirectory() / "diagnostics.json"));
    EXPECT_TRUE(fs::exists(*diagnostics.outputDirectory() / "raw-transcript.txt"));
}

TEST(MeetingDiagnosticsReport, SummaryLeavesOutWhatIsAbsent) {
    Summary summary;
    summary.startedAt = dateFromSecondsSince1970(1772357400.0);
    summary.endedAt = dateFromSecondsSince1970(1772357300.0);
    summary.aecDelayEstimate = AecDelayEstimate{std::nullopt, 0, {{0, 0, 0}}};
    const auto json = summaryJSON(summary);
    EXPECT_EQ(json["durationSeconds"], 0.0);
    EXPECT_FALSE(json["aecDelayEstimate"].contains("bestDelayMs"));
    MeetingAecDelaySkip skip;
    skip.reason = "waitingForComparableSystemAudio";
    const nlohmann::json encodedSkip = skip;
    EXPECT_FALSE(encodedSkip.contains("comparableEndSample"));
    EXPECT_FALSE(encodedSkip.contains("systemPeak"));
    EXPECT_EQ(encodedSkip.get<MeetingAecDelaySkip>(), skip);
}

TEST(MeetingDiagnosticsReport, OfflineEstimateScoresEveryCandidateOnEnvelopeFrames) {
    testing::TemporaryDirectory folder;
    const auto system = test::modulatedNoise(16000);
    WavWriter::writeWAV(system, folder / "system.wav");
    WavWriter::writeWAV(test::delayed(system, 640), folder / "mic.wav");  // 40 ms
    const auto estimate = estimateAecDelay(folder / "mic.wav", folder / "system.wav", {20, 30, 40, 2000});
    ASSERT_TRUE(estimate);
    ASSERT_EQ(estimate->scores.size(), 4U);
    EXPECT_EQ(estimate->scores[0].comparedFrames, 49) << "20 ms is one 20 ms frame of 50";
    EXPECT_EQ(estimate->scores[1].comparedFrames, 48) << "30 ms rounds to two frames";
    EXPECT_EQ(estimate->scores[3], (DelayScore{2000, 0, 0})) << "beyond the recording";
    EXPECT_EQ(estimate->bestDelayMs, 30) << "30 and 40 ms both shift two frames; the earlier wins the tie";
    EXPECT_EQ(estimate->confidence, 0) << "another delay scores the same";
    const auto clear = estimateAecDelay(folder / "mic.wav", folder / "system.wav", {0, 40, 80});
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->bestDelayMs, 40);
    EXPECT_GT(clear->confidence, 0.01);
    EXPECT_EQ(estimateAecDelay(folder / "missing.wav", folder / "system.wav", {0}), std::nullopt);
    const auto none = estimateAecDelay(folder / "mic.wav", folder / "system.wav", {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->bestDelayMs);
    EXPECT_TRUE(none->scores.empty());
}

std::string chunk(const std::string& id, const std::string& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string out = id;
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((size >> (8 * i)) & 0xff);
    }
    return out + body + (body.size() % 2 == 1 ? std::string(1, '\0') : "");
}

std::string fmt(std::uint16_t channels, std::uint16_t bits) {
    std::string body(16, '\0');
    body[0] = 1;
    body[2] = static_cast<char>(channels);
    body[4] = static_cast<char>(16000 & 0xff);
    body[5] = static_cast<char>(16000 >> 8);
    body[14] = static_cast<char>(bits);
    return chunk("fmt ", body);
}

TEST(MeetingDiagnosticsReport, ReadsSixteenBitWavsTolerantly) {
    testing::TemporaryDirectory folder;
    const std::string riff("RIFF\0\0\0\0WAVE", 12);
    const std::string stereo = std::string("\x10\x00\x20\x00\xf0\xff\x00\x00", 8);  // (16, 32), (-16, 0)
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::vector<std::int16_t>> samples;
    };
    const std::vector<Case> cases{
        {"24-bit", riff + fmt(1, 24) + chunk("data", std::string(6, '\0')), std::nullopt},
        {"data past the end", riff + fmt(1, 16) + std::string("data\x10\0\0\0", 8) + std::string(4, '\0'), std::nullopt},
        {"stereo averaged", riff + fmt(2, 16) + chunk("data", stereo), std::vector<std::int16_t>{24, -8}},
        {"odd chunk padded", riff + fmt(1, 16) + chunk("LIST", "abc") + chunk("data", std::string("\x01\x00", 2)),
         std::vector<std::int16_t>{1}},
        {"not RIFF", std::string("RIFX\0\0\0\0WAVE", 12), std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / "case.wav";
        writeBytes(file, std::string(c.bytes.data(), c.bytes.size()));
        const auto wav = loadInt16Wav(file);
        EXPECT_EQ(wav.has_value(), c.samples.has_value()) << c.name;
        if (wav && c.samples) {
            EXPECT_EQ(wav->samples, *c.samples) << c.name;
            EXPECT_EQ(wav->sampleRate, 16000) << c.name;
        }
    }
}

}  // namespace
}  // namespace tandrel
