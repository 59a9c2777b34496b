#pragma once

#include <exception>
#include <memory>
#include <string>

#include "Concurrency/Task.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"

namespace tandrel {

// The stopped session as the stop pipeline drives it: one operation per phase, each handed the
// artifacts of the phases before it.
class StopPipelineSession {
public:
    virtual ~StopPipelineSession() = default;
    virtual Task<StopCheckpoint::HaltArtifacts> runHalt() = 0;
    // Makes the halted media durable through the promoter the stop request installed.
    virtual Task<StopCheckpoint::MediaArtifacts> runPromoteMedia(StopCheckpoint::HaltArtifacts halt) = 0;
    virtual Task<StopCheckpoint::TranscribeArtifacts> runTranscribeRemaining(StopCheckpoint::MediaArtifacts media) = 0;
    virtual Task<StopCheckpoint::ReconcileArtifacts> runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                                  StopCheckpoint::TranscribeArtifacts transcribe) = 0;
    virtual Task<StopCheckpoint::TitleArtifacts> runTitle(StopCheckpoint::ReconcileArtifacts reconcile) = 0;
    virtual Task<StopCheckpoint::NotesArtifacts> runNotes(StopCheckpoint::ReconcileArtifacts reconcile,
                                                          StopCheckpoint::TitleArtifacts title) = 0;
    virtual Task<MeetingSessionResult> runPersist(StopCheckpoint checkpoint) = 0;
};

// What every failed run throws: the phase that failed, the checkpoint as it stood then (the
// failed phase and the ones after it unfilled) and the phase's own error, whose text it shows.
class StopPipelineFailure : public std::exception {
public:
    StopPipelineFailure(StopPipelinePhase phase, StopCheckpoint checkpoint, std::exception_ptr underlying);
    StopPipelinePhase phase() const { return phase_; }
    const StopCheckpoint& checkpoint() const { return checkpoint_; }
    std::exception_ptr underlying() const { return underlying_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    StopPipelinePhase phase_;
    StopCheckpoint checkpoint_;
    std::exception_ptr underlying_;
    std::string description_;
};

// Runs the stop phases in order over a session, carrying each phase's artifacts to the later
// ones, and resumes a failed stop at the phase that failed. Keeps no state between calls.
class StopPipeline {
public:
    explicit StopPipeline(std::shared_ptr<StopPipelineSession> session) : session_(std::move(session)) {}

    // Every phase from `from` to persist, also those the checkpoint already holds.
    Task<MeetingSessionResult> run(StopPipelinePhase from, StopCheckpoint checkpoint) const;
    // From halt with an empty checkpoint; a failed phase other than halt runs again, with the
    // artifacts of the phases before it, at most `maximumRetries` times (negative counts as 0).
    Task<MeetingSessionResult> runWithRetry(int maximumRetries) const;

private:
    std::shared_ptr<StopPipelineSession> session_;
};

}  // namespace tandrel
