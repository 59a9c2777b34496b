// Warm-up between dictations and the release of the recorder at quit.
#include <exception>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Dictation/DictationAudioSessionManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

struct DictationAudioSessionManager::TerminationOwner {
    UUID id = UUID::random();
    const DictationAudioRecording* recorderIdentity = nullptr;
    DictationWarmupCompletion completion;
};

void DictationAudioSessionManager::refreshRoute(DictationWarmupIntent intent, double delaySeconds, bool canWarmUp)
{
    auto admission = warmupTasks_->begin();
    if (!admission) {
        return;
    }
    for (const auto& task : admission->supersededTasks) {
        task.cancel();
    }
    routingController_->refreshRouteCache(false);
    const auto owner = admission->owner;
    if (delaySeconds <= 0) {
        // The queued block always unregisters its owner, so the quit's drain sees it end.
        queue_->async([self = shared_from_this(), owner, intent, canWarmUp] {
            if (self->warmupTasks_->isCurrent(owner)) {
                self->performRouteRefreshLocked(intent, canWarmUp, owner);
            } else {
                self->marker("route_refresh_cancelled:" + intent.debugName());
            }
            self->warmupTasks_->finish(owner);
        });
        return;
    }
    const Task<void> task = deferredRefresh(weak_from_this(), warmupTasks_, owner, intent, delaySeconds, canWarmUp);
    task.startDetached(BackgroundPool::shared());
    if (warmupTasks_->assign(task, owner)) {
        task.cancel();
    }
    marker("route_refresh_deferred:" + intent.debugName());
}

Task<void> DictationAudioSessionManager::deferredRefresh(std::weak_ptr<DictationAudioSessionManager> weak,
                                                         std::shared_ptr<DictationWarmupTaskRegistry> registry,
                                                         std::shared_ptr<DictationWarmupTaskRegistry::Owner> owner,
                                                         DictationWarmupIntent intent, double delaySeconds, bool canWarmUp)
{
    std::function<Task<void>(double)> sleep;
    {
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        sleep = self->schedulingHooks_.sleep;
    }
    bool slept = true;
    try {
        co_await sleep(delaySeconds);
    } catch (...) {
        slept = false;
    }
    if (!slept) {
        registry->finish(owner);
        co_return;
    }
    const auto self = weak.lock();
    if (!self) {
        registry->finish(owner);
        co_return;
    }
    if (!registry->isCurrent(owner) || isCancelled()) {
        self->marker("route_refresh_cancelled:" + intent.debugName());
        registry->finish(owner);
        co_return;
    }
    const auto queue = self->queue_;
    co_await queue->schedule();
    if (registry->isCurrent(owner)) {
        self->performRouteRefreshLocked(intent, canWarmUp, owner);
    } else {
        self->marker("route_refresh_cancelled:" + intent.debugName());
    }
    registry->finish(owner);
}

void DictationAudioSessionManager::performRouteRefreshLocked(const DictationWarmupIntent& intent, bool canWarmUp,
                                                             const std::shared_ptr<DictationWarmupTaskRegistry::Owner>& owner)
{
    const std::string name = intent.debugName();
    if (!warmupTasks_->isCurrent(owner)) {
        marker("route_refresh_cancelled:" + name);
        return;
    }
    routeSnapshot_ = makeRouteSnapshot(false);
    marker("route_refresh:" + name + " " + routeSnapshot_.debugDescription);
    if (state_.sessionID || externalSessionActive_) {
        return;  // a dictation owns the recorder: the route is noted, nothing else changes
    }
    std::optional<std::string> skipReason;
    if (!canWarmUp) {
        skipReason = "not_allowed";
    } else if (routeSnapshot_.routeKind != AudioOutputRouteKind::speakerLike) {
        skipReason = "risky_route";
    } else if (!routeSnapshot_.systemDefaultInputIsBuiltIn) {
        skipReason = "risky_default_input";
    }
    if (!skipReason) {
        recorder_->setKeepsAudioGraphWarm(true);
        recorder_->coolDown();  // drop any earlier preparation, so the new one matches the current route
        marker("engine_prepare_begin:warmup:" + name);
        try {
            recorder_->warmUp(routeSnapshot_.preferredInputDeviceID);
        } catch (...) {
            marker("engine_prepare_failed:warmup:" + name);
            Log::dictationSession().publicError("warmup_failed_intent");
            return;
        }
        marker("engine_prepare_end:warmup:" + name);
        Log::dictationSession().publicNotice("warmed_intent");
        return;
    }
    recorder_->setKeepsAudioGraphWarm(false);
    recorder_->coolDown();
    marker("warmup_skipped:" + name + ":" + *skipReason);
    Log::dictationSession().publicNotice("warmup_skipped_intent");
}

// MARK: quit

Task<void> DictationAudioSessionManager::settleRecorderGraphForApplicationTermination()
{
    const auto self = shared_from_this();
    warmupTasks_->seal();
    while (warmupTasks_->hasOwners()) {
        bool awaitedTask = false;
        for (auto& [owner, task] : warmupTasks_->snapshot()) {
            if (!task) {
                continue;
            }
            awaitedTask = true;
            task->cancel();
            try {
                co_await *task;
            } catch (...) {
                // a cancelled refresh ends by throwing; it has unregistered its owner either way
            }
        }
        if (!awaitedTask) {
            // Immediate refreshes run as queued blocks: once a later block ran, they have too.
            auto barrier = std::make_shared<DictationWarmupCompletion>();
            queue_->async([barrier] { barrier->finish(); });
            co_await barrier->wait();
        }
    }
    auto owner = std::make_shared<TerminationOwner>();
    owner->recorderIdentity = recorder_.get();
    queue_->async([self, owner] { self->teardownForTermination(owner); });
    co_await owner->completion.wait();
}

void DictationAudioSessionManager::teardownForTermination(const std::shared_ptr<TerminationOwner>& owner)
{
    ++applicationTerminationTeardownGeneration_;
    applicationTerminationTeardownOwnerID_ = owner->id;
    applicationTerminationTeardownAcknowledged_ = false;
    recorder_->setKeepsAudioGraphWarm(false);
    recorder_->cancel();
    recorder_->coolDown();
    recorder_->setPreferredInputDeviceID(std::nullopt);
    activeRecorderRunID_.reset();
    failedSessionID_.reset();
    state_ = {};
    externalSessionActive_ = false;
    clearSessionHint(std::nullopt);
    {
        std::lock_guard guard(sessionHintLock_);
        externalSessionHint_ = false;
    }
    const std::weak_ptr<DictationAudioSessionManager> weak = weak_from_this();
    restoreSessionAudioState([weak, owner] {
        if (const auto self = weak.lock()) {
            self->queue_->async([self, owner] { self->finishTermination(owner); });
        } else {
            owner->completion.finish();
        }
    });
    routingController_->refreshRouteAfterDictationSession();
    duckingEnabledForSession_ = false;
}

void DictationAudioSessionManager::finishTermination(const std::shared_ptr<TerminationOwner>& owner)
{
    if (applicationTerminationTeardownOwnerID_ == owner->id && owner->recorderIdentity == recorder_.get()) {
        applicationTerminationTeardownAcknowledged_ = isQuiescentOnQueue();
        applicationTerminationTeardownOwnerID_.reset();
    }
    owner->completion.finish();
}

bool DictationAudioSessionManager::isQuiescentOnQueue() const
{
    return !state_.sessionID && !activeRecorderRunID_ && !externalSessionActive_ && !recorder_->keepsAudioGraphWarm();
}

bool DictationAudioSessionManager::isRecorderGraphQuiescentForApplicationTermination() const
{
    if (!warmupTasks_->isSealedAndIdle()) {
        return false;
    }
    return queue_->sync([this] {
        return applicationTerminationTeardownAcknowledged_ && !applicationTerminationTeardownOwnerID_ && isQuiescentOnQueue();
    });
}

void DictationAudioSessionManager::reopenRecorderGraphAfterApplicationTerminationAbort()
{
    queue_->sync([this] {
        ++applicationTerminationTeardownGeneration_;
        applicationTerminationTeardownAcknowledged_ = false;
    });
    warmupTasks_->reopenIfIdle();
}

}  // namespace tandrel
