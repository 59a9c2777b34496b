#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"
#include "TandrelApp/EchoCancellation/MeetingDiagnosticsReport.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

class Log;

// The opt-in troubleshooting record of one meeting's audio pipeline in dev and canary builds:
// a private run folder with the echo-cancelled microphone written live and, at stop, copies of
// the raw recordings, the raw transcript and "diagnostics.json". Everything counts against one
// byte budget for all runs; the first failure or overrun deletes the run and switches capture
// off for the session. Never affects the meeting. Thread-safe.
class MeetingSessionDiagnostics {
public:
    struct Settings {
        std::filesystem::path supportDirectory;
        AppDistributionChannel channel = AppDistributionChannel::production;
        std::optional<std::string> environmentValue;  // TANDREL_ENABLE_MEETING_DIAGNOSTICS
        std::int64_t maximumDiagnosticRuns = 10;
        std::int64_t maximumDiagnosticBytes = 2147483648;
        const Log* diagnosticLog = nullptr;  // Log::meetingDiagnostics() when null
        DiagnosticArtifactSecurity::BackupExcluder backupExcluder = DiagnosticArtifactSecurity::defaultBackupExcluder;
        static Settings current();  // the support folder, channel and environment of this process
    };

    struct FinalReport {
        std::string title;
        Date startedAt;
        Date endedAt;
        std::string rawTranscript;
        std::optional<std::filesystem::path> rawMicURL;
        std::optional<std::filesystem::path> systemAudioURL;
        std::optional<SystemAudioCaptureDiagnosticsSnapshot> systemCapture;
        std::optional<MeetingMicRecorderDiagnosticsSnapshot> micRecorder;
        std::optional<MeetingMicHealthSnapshot> micHealth;
        MeetingAecDiagnosticsSnapshot aec;
        meeting_diagnostics::ChunkStats micChunks;
        meeting_diagnostics::ChunkStats systemChunks;
        std::optional<std::vector<std::string>> diarizationSpeakerIDs;  // one per segment
        std::int64_t protectedSystemSegmentCount = 0;
        std::string diarizationEngine;
        std::optional<std::string> diarizationFailureReason;
        std::vector<std::string> identifiedSpeakers;
    };

    MeetingSessionDiagnostics(const std::string& title, Date startedAt, Settings settings = Settings::current());

    void appendCleanedMicSamples(std::span<const std::int16_t> samples);
    void writeFinalReport(const FinalReport& report);

    bool enabled() const noexcept { return enabled_; }
    const std::optional<std::filesystem::path>& outputDirectory() const noexcept { return outputDirectory_; }

    static bool isTruthy(const std::optional<std::string>& value);
    static std::int64_t directoryByteSize(const std::filesystem::path& directory);
    static void pruneOldRuns(const std::filesystem::path& root, const std::filesystem::path& preserving,
                             std::int64_t maximumRuns, std::int64_t maximumBytes);

private:
    std::optional<AudioSampleStatsSnapshot> finalizeCleanedMic();
    std::optional<AudioSampleStatsSnapshot> copyAudioFileAndMeasure(const std::optional<std::filesystem::path>& from,
                                                                    const std::filesystem::path& to);
    bool writeText(const std::string& text, const std::filesystem::path& to);
    bool writeWithinCapacity(std::int64_t additionalBytes, const std::function<void()>& operation);
    bool validateFinalCapacity();
    void disableCaptureAndDeleteRun(StaticText event);
    bool captureIsActive();
    void removeRun();
    DiagnosticArtifactPolicy runPolicy() const;

    Settings settings_;
    const Log& log_;
    std::optional<std::filesystem::path> diagnosticsRoot_;
    std::optional<std::filesystem::path> outputDirectory_;
    std::optional<std::filesystem::path> cleanedMicURL_;
    std::unique_ptr<BoundedDiagnosticFile> cleanedMicFile_;
    std::mutex captureStateLock_;
    bool captureActive_ = false;
    struct CleanedMicState {
        std::int64_t bytesWritten = 0;
        AudioSampleStats stats;
        bool isClosed = false;
    };
    std::mutex cleanedMicLock_;
    CleanedMicState cleanedMic_;
    bool enabled_ = false;
};

}  // namespace tandrel
