// The meeting helper models: the voice-activity model, loaded once and shared by every asker.
#include <chrono>
#include <stdexcept>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs on the background pool, off the actor; never fails: every failure is logged and yields
// none, a cancelled load too.
Task<std::shared_ptr<VadManager>> loadVadModel(TranscriptionCoordinator::VadModelLoader loader,
                                               std::shared_ptr<ModelDownloadTicket> ticket)
{
    try {
        checkCancellation();
        AsrProgressCallback progress;
        if (ticket) {
            progress = [ticket](const ModelPreparationProgress& value) { ticket->report(value); };
        }
        std::shared_ptr<VadManager> manager = loader(progress);
        if (!manager) {
            throw std::runtime_error("the voice-activity loader returned no model");
        }
        checkCancellation();
        if (ticket) {
            ticket->complete();
        }
        Log::app().publicNotice("silero_vad_loaded");
        co_return manager;
    } catch (const std::exception& error) {
        if (ticket) {
            ticket->fail(isModelPreparationCancellation(error) || isCancelled());
        }
        Log::app().publicError("vad_load_failed_non_critical");
        co_return nullptr;
    }
}

// Runs the model over the file on the background pool, as a child of the awaiting task (its
// cancellation stops the run).
Task<std::vector<float>> speechProbabilitiesOf(std::shared_ptr<VadManager> manager, fs::path url)
{
    co_await BackgroundPool::shared().schedule();
    co_return manager->processFile(url, currentStopToken());
}

}  // namespace

void TranscriptionCoordinator::startMeetingHelperLoadsInBackground()
{
    backgroundHelperLoad().start(executor());
}

Task<void> TranscriptionCoordinator::backgroundHelperLoad()
{
    if (meetingHelperLoader_) {
        co_await meetingHelperLoader_();
        co_return;
    }
    if (!vadManager_) {
        const VadLoadTask task = vadEnsureTask();
        std::shared_ptr<VadManager> manager = co_await task;
        finishVadLoad(task, std::move(manager));
    }
    // The diarizer loads follow here.
}

TranscriptionCoordinator::VadLoadTask TranscriptionCoordinator::vadEnsureTask()
{
    if (vadLoadTask_) {
        return *vadLoadTask_;
    }
    std::shared_ptr<ModelDownloadTicket> ticket =
        downloadCenter_ ? downloadCenter_->makeTicket(ModelDownloadKind::vad, "Voice detection") : nullptr;
    VadLoadTask task = loadVadModel(loadVadModel_, std::move(ticket));
    task.startDetached(BackgroundPool::shared());
    vadLoadTask_ = task;
    // Stores the model even when nobody awaits the load.
    finishVadLoadWhenDone(task).start(executor());
    return task;
}

Task<void> TranscriptionCoordinator::finishVadLoadWhenDone(VadLoadTask task)
{
    std::shared_ptr<VadManager> manager = co_await task;
    finishVadLoad(task, std::move(manager));
}

void TranscriptionCoordinator::finishVadLoad(const VadLoadTask& task, std::shared_ptr<VadManager> manager)
{
    if (vadLoadTask_ && *vadLoadTask_ == task) {
        vadLoadTask_.reset();
    }
    if (!vadManager_ && manager) {
        vadManager_ = std::move(manager);
    }
}

Task<std::shared_ptr<VadManager>> TranscriptionCoordinator::waitForVadManager(Clock::Duration timeout)
{
    if (vadManager_) {
        co_return vadManager_;
    }
    if (meetingHelperLoader_) {
        co_await meetingHelperLoader_();
        co_return vadManager_;
    }
    (void)vadEnsureTask();
    const auto deadline = clock_->monotonicNow() + timeout;
    while (!vadManager_ && vadLoadTask_ && clock_->monotonicNow() < deadline) {
        co_await sleep(*clock_, 100ms);
    }
    co_return vadManager_;
}

Task<std::optional<bool>> TranscriptionCoordinator::fileHasSpeech(fs::path url)
{
    if (!vadManager_) {
        co_return std::nullopt;
    }
    try {
        const std::vector<float> probabilities = co_await speechProbabilitiesOf(vadManager_, std::move(url));
        co_return std::ranges::any_of(probabilities, [](float probability) { return probability > 0.5f; });
    } catch (...) {
        Log::app().publicError("vad_check_failed_transcribing_anyway");
        co_return std::nullopt;
    }
}

}  // namespace tandrel
