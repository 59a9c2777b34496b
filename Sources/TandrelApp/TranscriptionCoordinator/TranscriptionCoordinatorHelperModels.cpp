// The meeting helper models: the voice-activity model and the two speaker diarizers, each loaded
// once and shared by every asker.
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

AsrProgressCallback progressOf(const std::shared_ptr<ModelDownloadTicket>& ticket)
{
    if (!ticket) {
        return {};
    }
    return [ticket](const ModelPreparationProgress& value) { ticket->report(value); };
}

void failTicket(const std::shared_ptr<ModelDownloadTicket>& ticket, const std::exception& error)
{
    if (ticket) {
        ticket->fail(isModelPreparationCancellation(error) || isCancelled());
    }
}

std::shared_ptr<const OfflineDiarizerModels> loadDiarizerModels(const TranscriptionCoordinator::DiarizerModelsLoader& loader,
                                                                const std::shared_ptr<ModelDownloadTicket>& ticket)
{
    checkCancellation();
    std::shared_ptr<const OfflineDiarizerModels> models = loader(progressOf(ticket));
    if (!models) {
        throw std::runtime_error("the diarizer's model loader returned no models");
    }
    checkCancellation();
    return models;
}

// Runs on the background pool; never fails. A first failure other than a cancellation is taken
// for a damaged install: the folder goes (when there is one to fetch afresh) and the models are
// loaded once more.
Task<TranscriptionCoordinator::OfflineDiarizerLoad> loadOfflineDiarizer(TranscriptionCoordinator::DiarizerModelsLoader loader,
                                                                        fs::path folder, OfflineDiarizerConfig config,
                                                                        std::shared_ptr<ModelDownloadTicket> ticket)
{
    auto diarizer = std::make_shared<OfflineDiarizer>(config);
    std::shared_ptr<const OfflineDiarizerModels> models;
    try {
        models = loadDiarizerModels(loader, ticket);
    } catch (const std::exception& first) {
        if (isModelPreparationCancellation(first) || isCancelled()) {
            failTicket(ticket, first);
            Log::app().publicError("offline_diarization_load_failed_non_critical");
            co_return {};
        }
    }
    if (!models) {
        try {
            if (ticket) {
                ModelPreparationProgress repairing;
                repairing.phase = ModelPreparationProgress::Phase::checking;
                repairing.status = "Repairing speaker separation models...";
                ticket->report(repairing);
            }
            if (!folder.empty()) {
                OfflineDiarizerModels::removeFolder(folder);
            }
            models = loadDiarizerModels(loader, ticket);
        } catch (const std::exception& error) {
            failTicket(ticket, error);
            Log::app().publicError("offline_diarization_load_failed_non_critical");
            co_return {};
        }
    }
    diarizer->initialize(models);
    if (ticket) {
        ticket->complete();
    }
    Log::app().publicNotice("offline_speaker_diarization_loaded");
    co_return TranscriptionCoordinator::OfflineDiarizerLoad{std::move(diarizer), std::move(models)};
}

// Runs on the background pool; never fails, and has no repair step.
Task<std::shared_ptr<LegacyDiarizer>> loadLegacyDiarizer(TranscriptionCoordinator::DiarizerModelsLoader loader,
                                                         std::shared_ptr<ModelDownloadTicket> ticket)
{
    try {
        std::shared_ptr<const OfflineDiarizerModels> models = loadDiarizerModels(loader, ticket);
        auto diarizer = std::make_shared<LegacyDiarizer>(LegacyDiarizerConfig::defaultConfig());
        diarizer->initialize(std::move(models));
        if (ticket) {
            ticket->complete();
        }
        Log::app().publicNotice("speaker_diarization_loaded");
        co_return diarizer;
    } catch (const std::exception& error) {
        failTicket(ticket, error);
        Log::app().publicError("diarization_load_failed_non_critical");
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
    // A quit that cancelled the voice-activity step must not find a diarizer load started after
    // it, still reporting to a download center that is gone.
    if (shutdownStarted_) {
        co_return;
    }
    (void)co_await ensureOfflineDiarizerLoaded();
    // The fallback diarizer loads on its first use.
}

Task<std::shared_ptr<OfflineDiarizer>> TranscriptionCoordinator::ensureOfflineDiarizerLoaded()
{
    if (offlineDiarizerManager_) {
        co_return offlineDiarizerManager_;
    }
    if (!offlineDiarizerLoadTask_) {
        std::shared_ptr<ModelDownloadTicket> ticket =
            downloadCenter_ ? downloadCenter_->makeTicket(ModelDownloadKind::offlineDiarizer, "Speaker separation") : nullptr;
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
        config.exclusiveSegments = true;
        OfflineDiarizerLoadTask task =
            loadOfflineDiarizer(loadOfflineDiarizerModels_, offlineDiarizerModelsFolder_, config, std::move(ticket));
        task.startDetached(BackgroundPool::shared());
        offlineDiarizerLoadTask_ = task;
    }
    const OfflineDiarizerLoadTask task = *offlineDiarizerLoadTask_;
    OfflineDiarizerLoad loaded = co_await task;
    co_return finishOfflineDiarizerLoad(task, std::move(loaded));
}

std::shared_ptr<OfflineDiarizer> TranscriptionCoordinator::finishOfflineDiarizerLoad(const OfflineDiarizerLoadTask& task,
                                                                                      OfflineDiarizerLoad loaded)
{
    if (offlineDiarizerLoadTask_ && *offlineDiarizerLoadTask_ == task) {
        offlineDiarizerLoadTask_.reset();
    }
    if (!offlineDiarizerManager_ && loaded.diarizer) {
        // The models stay beside the diarizer, so that diarizers with other settings need no reload.
        offlineDiarizerManager_ = std::move(loaded.diarizer);
        offlineDiarizerModels_ = std::move(loaded.models);
    }
    return offlineDiarizerManager_;
}

Task<std::shared_ptr<LegacyDiarizer>> TranscriptionCoordinator::ensureLegacyDiarizerLoaded()
{
    if (diarizerManager_) {
        co_return diarizerManager_;
    }
    if (!legacyDiarizerLoadTask_) {
        std::shared_ptr<ModelDownloadTicket> ticket =
            downloadCenter_ ? downloadCenter_->makeTicket(ModelDownloadKind::legacyDiarizer, "Speaker separation (fallback)")
                            : nullptr;
        LegacyDiarizerLoadTask task = loadLegacyDiarizer(loadLegacyDiarizerModels_, std::move(ticket));
        task.startDetached(BackgroundPool::shared());
        legacyDiarizerLoadTask_ = task;
    }
    const LegacyDiarizerLoadTask task = *legacyDiarizerLoadTask_;
    std::shared_ptr<LegacyDiarizer> diarizer = co_await task;
    co_return finishLegacyDiarizerLoad(task, std::move(diarizer));
}

std::shared_ptr<LegacyDiarizer> TranscriptionCoordinator::finishLegacyDiarizerLoad(const LegacyDiarizerLoadTask& task,
                                                                                   std::shared_ptr<LegacyDiarizer> diarizer)
{
    if (legacyDiarizerLoadTask_ && *legacyDiarizerLoadTask_ == task) {
        legacyDiarizerLoadTask_.reset();
    }
    if (!diarizerManager_ && diarizer) {
        diarizerManager_ = std::move(diarizer);
    }
    return diarizerManager_;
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
