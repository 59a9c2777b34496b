#pragma once

#include <memory>
#include <string>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"

namespace tandrel {

// The dictation post-processing engine as the coordinator drives it.
class DictationPostProcessing {
public:
    virtual ~DictationPostProcessing() = default;
    // Points the engine at the option's model files and stores the prompt, reconfiguring a loaded engine.
    virtual Task<void> setActivePostProcessor(PostProcessorOption option, std::string systemPrompt) = 0;
    // Loads the model when enabled; a load failure is only logged. Does nothing when disabled.
    virtual Task<void> preloadIfNeeded(bool enabled) = 0;
};

// The models meetings need besides speech recognition (voice activity, diarization).
class MeetingHelperModels {
public:
    virtual ~MeetingHelperModels() = default;
    // Starts loading them in a background task of its own and returns at once.
    virtual void startLoadsInBackground() = 0;
};

// The one owner of the activation lifecycle, through which every other caller reaches it. An
// actor on its own executor. The post-processing engine and the meeting helper models plug in
// as seams; without them their steps do nothing.
class TranscriptionCoordinator final : public Actor {
public:
    explicit TranscriptionCoordinator(std::shared_ptr<AsrActivationLifecycle> lifecycle,
                                      std::shared_ptr<DictationPostProcessing> postProcessing = {},
                                      std::shared_ptr<MeetingHelperModels> meetingHelpers = {});
    TranscriptionCoordinator(Executor& executor, std::shared_ptr<AsrActivationLifecycle> lifecycle,
                             std::shared_ptr<DictationPostProcessing> postProcessing = {},
                             std::shared_ptr<MeetingHelperModels> meetingHelpers = {});

    AsrActivationLifecycle& asrLifecycle() const { return *lifecycle_; }

    // A background warm-up of a chosen model under a fresh advisory token; never throws. An
    // overtaken warm-up logs "advisory_asr_warm_superseded", any other failure "preload_failed";
    // either way the post-processor is not preloaded.
    Task<void> preload(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                       AsrProgressCallback progress = {});
    Task<void> setActivePostProcessor(PostProcessorOption option, std::string systemPrompt);
    Task<void> preloadPostProcessorIfNeeded(bool enabled);
    void startMeetingHelperLoadsInBackground();

private:
    std::shared_ptr<AsrActivationLifecycle> lifecycle_;
    std::shared_ptr<DictationPostProcessing> postProcessing_;
    std::shared_ptr<MeetingHelperModels> meetingHelpers_;
};

}  // namespace tandrel
