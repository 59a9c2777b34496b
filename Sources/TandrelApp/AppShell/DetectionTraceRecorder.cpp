#include "TandrelApp/AppShell/DetectionTraceRecorder.hpp"

#include <utility>

#include "MeetingPolicyKit/Detection/DetectionTraceSnapshot.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

DiagnosticArtifactPolicy runFilePolicy(std::int64_t maximumBytes) {
    return {maximumBytes, DiagnosticArtifactPolicy::Trim{maximumBytes, maximumBytes / 2}, true};
}

DetectionTraceEvent::Expectation expectation(const std::optional<MeetingCandidate>& candidate) {
    DetectionTraceEvent::Expectation expect;
    expect.hasCandidate = candidate.has_value();
    if (candidate) {
        expect.candidateID = candidate->id;
        expect.evidence = candidate->evidence;
    }
    return expect;
}

}  // namespace

std::unique_ptr<DetectionTraceRecorder> DetectionTraceRecorder::create(
    bool detectionTraceCapture, AppDistributionChannel channel, const fs::path& supportDirectory, DetectionDate now,
    std::int64_t maximumBytes, Log diagnosticLog, DiagnosticArtifactSecurity::BackupExcluder backupExcluder) {
    if (!detectionTraceCapture || channel == AppDistributionChannel::production) {
        return nullptr;
    }
    const fs::path fileURL = supportDirectory / "DetectionTraces" / ("run-" + UUID::random().lowercaseText() + ".jsonl");
    diagnosticLog.publicNotice("sensitive_capture_enabled");
    return std::unique_ptr<DetectionTraceRecorder>(
        new DetectionTraceRecorder(fileURL, now, maximumBytes, std::move(diagnosticLog), std::move(backupExcluder)));
}

DetectionTraceRecorder::DetectionTraceRecorder(const fs::path& fileURL, DetectionDate baseTime, std::int64_t maximumBytes,
                                               Log diagnosticLog,
                                               DiagnosticArtifactSecurity::BackupExcluder backupExcluder)
    : file_(fileURL, runFilePolicy(maximumBytes), geteuid(), std::move(backupExcluder)),
      baseTime_(baseTime),
      diagnosticLog_(std::move(diagnosticLog)) {}

void DetectionTraceRecorder::record(const MeetingSignalSnapshot& snapshot,
                                    const std::optional<MeetingAutoStopSignalContext>& autoStopContext,
                                    const std::optional<MeetingCandidate>& candidate,
                                    const DetectionTraceEvent::RecordingState& recordingState) noexcept {
    try {
        const DetectionTraceEvent event{
            .offsetSeconds = secondsBetween(baseTime_, snapshot.now),
            .snapshot = DetectionTraceSnapshot::capturing(snapshot),
            .autoStopContext = autoStopContext,
            .recordingState = recordingState,
            .armAutoStopFromCandidate = false,
            .markRecordingStarted = false,
            .markUserDismissed = false,
            .markAutoDismissed = false,
            .expect = expectation(candidate),
        };
        file_.append(detectionTraceLine(event));
    } catch (...) {
        diagnosticLog_.publicError("failed_to_write_detection_trace");
    }
}

DetectionTraceRecorder* DetectionTraceRecorderBox::resolve(bool enabled) {
    if (!resolved_) {
        resolved_ = true;
        recorder_ = DetectionTraceRecorder::create(
            enabled, currentAppDistributionChannel(),
            AppPaths::defaultSupportDirectoryURL(AppIdentity::current().supportDirectoryName()), clock_.wallNow());
    }
    return recorder_.get();
}

}  // namespace tandrel
