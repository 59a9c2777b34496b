#include "TandrelApp/MeetingRecording/StopPipeline.hpp"

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "The meeting could not be finished.";
    }
}

StaticText retryToken(StopPipelinePhase phase) {
    switch (phase) {
    case StopPipelinePhase::halt: return "halt";
    case StopPipelinePhase::promoteMedia: return "promote_media";
    case StopPipelinePhase::transcribeRemaining: return "transcribe_remaining";
    case StopPipelinePhase::reconcile: return "reconcile";
    case StopPipelinePhase::title: return "title";
    case StopPipelinePhase::notes: return "notes";
    case StopPipelinePhase::persist: return "persist";
    }
    return "persist";
}

bool reaches(StopPipelinePhase from, StopPipelinePhase phase) {
    return static_cast<int>(phase) >= static_cast<int>(from);
}

}  // namespace

StopPipelineFailure::StopPipelineFailure(StopPipelinePhase phase, StopCheckpoint checkpoint, std::exception_ptr underlying)
    : phase_(phase), checkpoint_(std::move(checkpoint)), underlying_(std::move(underlying)),
      description_(describe(underlying_)) {}

Task<MeetingSessionResult> StopPipeline::run(StopPipelinePhase from, StopCheckpoint checkpoint) const {
    const auto session = session_;
    StopCheckpoint working = std::move(checkpoint);
    StopPipelinePhase current = StopPipelinePhase::halt;
    std::exception_ptr failure;
    try {
        if (reaches(from, current = StopPipelinePhase::halt)) {
            working.halt = co_await session->runHalt();
        }
        if (reaches(from, current = StopPipelinePhase::promoteMedia)) {
            if (!working.halt) throw StopPipelineError(StopPipelinePhase::halt);
            working.media = co_await session->runPromoteMedia(*working.halt);
        }
        if (reaches(from, current = StopPipelinePhase::transcribeRemaining)) {
            if (!working.media) throw StopPipelineError(StopPipelinePhase::promoteMedia);
            working.transcribe = co_await session->runTranscribeRemaining(*working.media);
        }
        if (reaches(from, current = StopPipelinePhase::reconcile)) {
            if (!working.media || !working.transcribe) throw StopPipelineError(StopPipelinePhase::transcribeRemaining);
            // The promoted halt: its files are the stop job's copies.
            working.reconcile = co_await session->runReconcile(working.media->halt, *working.transcribe);
        }
        if (reaches(from, current = StopPipelinePhase::title)) {
            if (!working.reconcile) throw StopPipelineError(StopPipelinePhase::reconcile);
            working.title = co_await session->runTitle(*working.reconcile);
        }
        if (reaches(from, current = StopPipelinePhase::notes)) {
            if (!working.reconcile || !working.title) throw StopPipelineError(StopPipelinePhase::title);
            working.notes = co_await session->runNotes(*working.reconcile, *working.title);
        }
        current = StopPipelinePhase::persist;
        co_return co_await session->runPersist(working);
    } catch (...) {
        failure = std::current_exception();
    }
    throw StopPipelineFailure(current, std::move(working), failure);
}

Task<MeetingSessionResult> StopPipeline::runWithRetry(int maximumRetries) const {
    const StopPipeline pipeline = *this;
    std::exception_ptr error;
    try {
        co_return co_await pipeline.run(StopPipelinePhase::halt, {});
    } catch (...) {
        error = std::current_exception();
    }
    int retriesRemaining = maximumRetries < 0 ? 0 : maximumRetries;
    while (true) {
        std::optional<StopPipelineFailure> failure;
        try {
            std::rethrow_exception(error);
        } catch (const StopPipelineFailure& caught) {
            failure = caught;
        } catch (...) {
        }
        // Capture has ended once halt ran at all, so halt is never repeated.
        if (!failure || failure->phase() == StopPipelinePhase::halt || retriesRemaining <= 0) {
            std::rethrow_exception(error);
        }
        Log::meeting().publicNotice("stop_phase_retry",
                                    {LogPublicField::constant("phase", retryToken(failure->phase())),
                                     LogPublicField::count("retries_remaining", retriesRemaining - 1)});
        try {
            co_return co_await pipeline.run(failure->phase(), failure->checkpoint());
        } catch (...) {
            error = std::current_exception();
        }
        --retriesRemaining;
    }
}

}  // namespace tandrel
