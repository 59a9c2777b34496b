#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Concurrency/Clock.hpp"
#include "MeetingPolicyKit/Detection/DetectionTraceEvent.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalSnapshot.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Records every meeting detection evaluation of a development or canary build as one JSON line
// of its own run file, "DetectionTraces/run-<uuid>.jsonl" in the support directory, so that a real
// run can be inspected and replayed against the detection policy. The lines hold raw detection
// signals: the file is private and bounded to 4 MiB, keeping the newest lines. Immutable after
// creation; used from the detection service's actor, one evaluation at a time.
class DetectionTraceRecorder {
public:
    static constexpr std::int64_t defaultMaximumBytes = 4 * 1024 * 1024;

    // Nothing unless the capture setting is on and the channel is dev or canary. Touches no file.
    static std::unique_ptr<DetectionTraceRecorder> create(
        bool detectionTraceCapture, AppDistributionChannel channel, const std::filesystem::path& supportDirectory,
        DetectionDate now, std::int64_t maximumBytes = defaultMaximumBytes, Log diagnosticLog = Log::detectionTrace(),
        DiagnosticArtifactSecurity::BackupExcluder backupExcluder = DiagnosticArtifactSecurity::defaultBackupExcluder);

    // Appends one line for the evaluation; a line that cannot be encoded or written is logged as
    // "failed_to_write_detection_trace" and lost. Never throws.
    void record(const MeetingSignalSnapshot& snapshot, const std::optional<MeetingAutoStopSignalContext>& autoStopContext,
                const std::optional<MeetingCandidate>& candidate,
                const DetectionTraceEvent::RecordingState& recordingState) noexcept;

    const std::filesystem::path& fileURL() const { return file_.url(); }

private:
    DetectionTraceRecorder(const std::filesystem::path& fileURL, DetectionDate baseTime, std::int64_t maximumBytes,
                           Log diagnosticLog, DiagnosticArtifactSecurity::BackupExcluder backupExcluder);

    BoundedDiagnosticFile file_;
    const DetectionDate baseTime_;
    const Log diagnosticLog_;
};

// Decides once per detection service whether it records: the first resolution creates the
// recorder (or not) from the setting of that moment, and every later one returns the same answer.
// Used only from the detection service's actor.
class DetectionTraceRecorderBox {
public:
    explicit DetectionTraceRecorderBox(const Clock& clock) : clock_(clock) {}

    // The recorder to use, or nothing; `enabled` counts only at the first call.
    DetectionTraceRecorder* resolve(bool enabled);

private:
    const Clock& clock_;
    bool resolved_ = false;
    std::unique_ptr<DetectionTraceRecorder> recorder_;
};

}  // namespace tandrel
