// The shutdown at application termination.
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// Awaits a cancelled load; its result is dropped.
template <class T>
Task<void> settle(std::optional<Task<T>> task)
{
    if (!task) {
        co_return;
    }
    try {
        (void)co_await *task;
    } catch (...) {
        // A load never fails; only the executor's end could reach here, and the load is over then.
    }
}

// The lifecycle's answer, read on its own executor.
Task<bool> isQuiescent(std::shared_ptr<AsrActivationLifecycle> lifecycle)
{
    co_await lifecycle->executor().schedule();
    co_return lifecycle->isShutdownQuiescent();
}

}  // namespace

Task<bool> TranscriptionCoordinator::shutdownForApplicationTermination()
{
    // The helper-model loads in flight, awaited in the order voice activity, offline diarizer,
    // legacy diarizer.
    shutdownStarted_ = true;
    const std::optional<VadLoadTask> vad = vadLoadTask_;
    const std::optional<OfflineDiarizerLoadTask> offline = offlineDiarizerLoadTask_;
    const std::optional<LegacyDiarizerLoadTask> legacy = legacyDiarizerLoadTask_;
    if (vad) {
        vad->cancel();
    }
    if (offline) {
        offline->cancel();
    }
    if (legacy) {
        legacy->cancel();
    }
    co_await settle(vad);
    co_await settle(offline);
    co_await settle(legacy);
    vadLoadTask_.reset();
    offlineDiarizerLoadTask_.reset();
    legacyDiarizerLoadTask_.reset();
    const bool core = co_await shutDownCoreForApplicationTermination();
    // A load started by another caller while this waited leaves its task set.
    co_return core && !vadLoadTask_ && !offlineDiarizerLoadTask_ && !legacyDiarizerLoadTask_;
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
