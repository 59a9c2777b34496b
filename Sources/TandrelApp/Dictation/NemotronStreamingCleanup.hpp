#pragma once

#include <functional>
#include <optional>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/Dictation/NemotronStreamingTermination.hpp"

namespace tandrel {

// The end of one streaming session's hold on the engine: first its controller is brought to
// rest, then the engine lease is given back, once, whoever asks and however often. The lease
// keeps every other speech-model operation waiting, so it goes back as soon as the controller is
// quiet. Main thread only; the run itself is a task of its own on the main executor, so a caller
// that is cancelled while it waits leaves the run going.
class NemotronStreamingCleanup {
public:
    // `quiesce` gets `cancelPending`; neither operation may fail.
    NemotronStreamingCleanup(Executor& main, std::function<Task<void>(bool cancelPending)> quiesce,
                             std::function<Task<void>()> release);

    // The first call runs quiesce and release and logs "nemotron_streaming_cleanup"; later calls
    // wait for that run (their `cancelPending` has no effect).
    Task<void> finish(NemotronStreamingTermination termination, bool cancelPending);

private:
    static Task<void> run(std::function<Task<void>(bool)> quiesce, std::function<Task<void>()> release, bool cancelPending);

    Executor& main_;
    std::function<Task<void>(bool)> quiesce_;
    std::function<Task<void>()> release_;
    std::optional<Task<void>> completionTask_;
};

}  // namespace tandrel
