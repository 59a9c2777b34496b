// The shutdown at application termination.
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The lifecycle's answer, read on its own executor.
Task<bool> isQuiescent(std::shared_ptr<AsrActivationLifecycle> lifecycle)
{
    co_await lifecycle->executor().schedule();
    co_return lifecycle->isShutdownQuiescent();
}

}  // namespace

Task<bool> TranscriptionCoordinator::shutdownForApplicationTermination()
{
    // The helper-model loads in flight, in the order voice activity, offline diarizer, legacy
    // diarizer; the diarizer loads join this list.
    std::vector<VadLoadTask> pending;
    if (vadLoadTask_) {
        pending.push_back(*vadLoadTask_);
    }
    for (const auto& task : pending) {
        task.cancel();
    }
    for (const auto& task : pending) {
        try {
            (void)co_await task;
        } catch (...) {
            // A load never fails; only the executor's end could reach here, and the load is over then.
        }
    }
    vadLoadTask_.reset();
    const bool core = co_await shutDownCoreForApplicationTermination();
    // A load started by another caller while this waited leaves its task set.
    co_return core && !vadLoadTask_;
}

Task<bool> TranscriptionCoordinator::shutDownCoreForApplicationTermination()
{
    try {
        co_await asrLifecycle_->shutdown();
        if (qwen3PostProcessor_) {
            co_await qwen3PostProcessor_->shutdown();
        }
        co_return co_await isQuiescent(asrLifecycle_);
    } catch (...) {
        Log::app().publicError("transcription_shutdown_failed");
        co_return false;
    }
}

}  // namespace tandrel
