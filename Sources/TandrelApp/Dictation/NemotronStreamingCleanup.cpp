#include "TandrelApp/Dictation/NemotronStreamingCleanup.hpp"

#include <utility>

namespace tandrel {

LogPublicField terminationField(NemotronStreamingTermination termination)
{
    switch (termination) {
        case NemotronStreamingTermination::normalStop: return LogPublicField::constant("termination", "normalStop");
        case NemotronStreamingTermination::cancel: return LogPublicField::constant("termination", "cancel");
        case NemotronStreamingTermination::startupFailure: return LogPublicField::constant("termination", "startupFailure");
        case NemotronStreamingTermination::runtimeFailure: return LogPublicField::constant("termination", "runtimeFailure");
        case NemotronStreamingTermination::meetingTakeover: return LogPublicField::constant("termination", "meetingTakeover");
        case NemotronStreamingTermination::shortStartAbort: return LogPublicField::constant("termination", "shortStartAbort");
        case NemotronStreamingTermination::ownerShutdown: return LogPublicField::constant("termination", "ownerShutdown");
        case NemotronStreamingTermination::staleAcquisition: break;
    }
    return LogPublicField::constant("termination", "staleAcquisition");
}

NemotronStreamingCleanup::NemotronStreamingCleanup(Executor& main, std::function<Task<void>(bool)> quiesce,
                                                   std::function<Task<void>()> release)
    : main_(main), quiesce_(std::move(quiesce)), release_(std::move(release))
{
}

Task<void> NemotronStreamingCleanup::finish(NemotronStreamingTermination termination, bool cancelPending)
{
    if (!completionTask_) {
        completionTask_ = run(quiesce_, release_, cancelPending);
        Log::app().publicNotice("nemotron_streaming_cleanup", {terminationField(termination)});
        completionTask_->startDetached(main_);
    }
    const Task<void> running = *completionTask_;
    co_await running;
}

Task<void> NemotronStreamingCleanup::run(std::function<Task<void>(bool)> quiesce, std::function<Task<void>()> release,
                                         bool cancelPending)
{
    try {
        co_await quiesce(cancelPending);
    } catch (...) {
        // Neither step reports anything; the lease goes back whatever the controller did.
    }
    co_await release();
}

}  // namespace tandrel
