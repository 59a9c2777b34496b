#include "TandrelApp/Transcription/TranscriptionCoordinator.hpp"

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

TranscriptionCoordinator::TranscriptionCoordinator(std::shared_ptr<AsrActivationLifecycle> lifecycle,
                                                   std::shared_ptr<DictationPostProcessing> postProcessing,
                                                   std::shared_ptr<MeetingHelperModels> meetingHelpers)
    : Actor("com.pavik.tandrel.transcription"),
      lifecycle_(std::move(lifecycle)),
      postProcessing_(std::move(postProcessing)),
      meetingHelpers_(std::move(meetingHelpers)) {}

TranscriptionCoordinator::TranscriptionCoordinator(Executor& executor, std::shared_ptr<AsrActivationLifecycle> lifecycle,
                                                   std::shared_ptr<DictationPostProcessing> postProcessing,
                                                   std::shared_ptr<MeetingHelperModels> meetingHelpers)
    : Actor(executor),
      lifecycle_(std::move(lifecycle)),
      postProcessing_(std::move(postProcessing)),
      meetingHelpers_(std::move(meetingHelpers)) {}

Task<void> TranscriptionCoordinator::preload(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                                             AsrProgressCallback progress)
{
    const std::int64_t token = lifecycle_->beginAdvisoryRequest();
    if (includeMeetingHelpers) {
        startMeetingHelperLoadsInBackground();
    }
    bool prepared = false;
    try {
        co_await lifecycle_->preload(backend, progress, token);
        prepared = true;
    } catch (const AsrActivationLifecycleError& error) {
        if (error.errorCase() == AsrActivationLifecycleError::Case::advisorySuperseded) {
            Log::app().publicNotice("advisory_asr_warm_superseded",
                                    {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
        } else {
            Log::app().publicError("preload_failed",
                                   {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
        }
    } catch (...) {
        Log::app().publicError("preload_failed",
                               {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
    }
    if (prepared) {
        co_await preloadPostProcessorIfNeeded(enablePostProcessor);
    }
}

Task<void> TranscriptionCoordinator::setActivePostProcessor(PostProcessorOption option, std::string systemPrompt)
{
    if (postProcessing_) {
        co_await postProcessing_->setActivePostProcessor(std::move(option), std::move(systemPrompt));
    }
}

Task<void> TranscriptionCoordinator::preloadPostProcessorIfNeeded(bool enabled)
{
    if (postProcessing_ && enabled) {
        co_await postProcessing_->preloadIfNeeded(true);
    }
}

void TranscriptionCoordinator::startMeetingHelperLoadsInBackground()
{
    if (meetingHelpers_) {
        meetingHelpers_->startLoadsInBackground();
    }
}

}  // namespace tandrel
