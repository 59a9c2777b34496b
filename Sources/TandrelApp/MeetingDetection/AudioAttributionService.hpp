#pragma once

#include <memory>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/MeetingDetection/MeetingAudioSystem.hpp"

namespace tandrel {

struct AudioAttributionResult {
    std::vector<AudioProcessActivity> processes;
    double duration = 0;  // seconds spent refreshing; 0 when the cache answered
};

// The processes that capture audio input, read from the sound server when a pass asks for a
// refresh and otherwise answered from the last refresh. An actor: its blocking reads run on its
// own executor, beside the detection pass.
class AudioAttributionService final : public Actor {
public:
    AudioAttributionService(std::shared_ptr<MeetingAudioSystem> audio, Clock& clock, Executor& executor);

    Task<AudioAttributionResult> inputProcesses(bool refresh);
    Task<void> clearCache();

private:
    std::shared_ptr<MeetingAudioSystem> audio_;
    Clock& clock_;
    std::vector<AudioProcessActivity> cachedInputProcesses_;
};

}  // namespace tandrel
