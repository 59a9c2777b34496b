#include "TandrelApp/ActiveSpeaker/ActiveSpeakerObserver.hpp"

#include <algorithm>
#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::shared_ptr<ActiveSpeakerObserver> ActiveSpeakerObserver::make(Clock& clock, std::size_t maxEvents) {
    return std::shared_ptr<ActiveSpeakerObserver>(new ActiveSpeakerObserver(clock, maxEvents));
}

ActiveSpeakerObserver::ActiveSpeakerObserver(Clock& clock, std::size_t maxEvents)
    : Actor("ActiveSpeakerObserver"), clock_(clock), maxEvents_(maxEvents) {}

Task<void> ActiveSpeakerObserver::begin(Date startTime, double interval, Sampler sampler) {
    if (isRunning_) {
        co_return;
    }
    isRunning_ = true;
    isPaused_ = false;
    Log::meeting().publicNotice("active_speaker_observer_started");
    const double period = std::max(interval, 1.0);
    Task<void> loop = samplingLoop(weak_from_this(), clock_, startTime, period, std::move(sampler));
    loop.startDetached(BackgroundPool::shared());
    samplingTask_ = loop;
}

Task<void> ActiveSpeakerObserver::samplingLoop(std::weak_ptr<ActiveSpeakerObserver> weak, Clock& clock, Date startTime,
                                               double period, Sampler sampler) {
    try {
        while (!isCancelled()) {
            if (weak.expired()) {
                co_return;
            }
            std::optional<std::string> name = co_await sampler();
            const Date now{std::chrono::duration<double>(clock.wallNow().time_since_epoch())};
            const double elapsed = (now - startTime).count();
            auto self = weak.lock();
            if (!self) {
                co_return;
            }
            co_await self->record(std::move(name), elapsed);
            self.reset();
            co_await sleep(clock, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(period)));
        }
    } catch (const CancellationError&) {
    }
}

Task<void> ActiveSpeakerObserver::record(std::optional<std::string> name, double secondsSinceStart) {
    if (isPaused_ || !name) {
        co_return;
    }
    std::string trimmed = SpeakerText::trimmed(*name);
    if (trimmed.empty()) {
        co_return;
    }
    if (events_.size() >= maxEvents_) {
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(events_.size() - maxEvents_ + 1));
    }
    events_.push_back({secondsSinceStart, std::move(trimmed)});
}

void ActiveSpeakerObserver::stopSampling() {
    if (samplingTask_) {
        samplingTask_->cancel();
    }
    samplingTask_.reset();
    isRunning_ = false;
    isPaused_ = false;
}

void ActiveSpeakerObserver::setPausedLater(bool paused) {
    executor().post([self = shared_from_this(), paused] { self->isPaused_ = paused; });
}

void ActiveSpeakerObserver::stopLater() {
    executor().post([self = shared_from_this()] { self->stopSamplingAndLog(); });
}

void ActiveSpeakerObserver::stopSamplingAndLog() {
    stopSampling();
    if (!events_.empty()) {
        Log::meeting().publicNotice("active_speaker_observer_drained",
                                    {LogPublicField::count("events", static_cast<std::int64_t>(events_.size()))});
    }
}

Task<std::vector<ActiveSpeakerUIEvent>> ActiveSpeakerObserver::stopAndDrain() {
    stopSamplingAndLog();
    co_return events_;
}

Task<void> ActiveSpeakerObserver::pause() {
    isPaused_ = true;
    co_return;
}

Task<void> ActiveSpeakerObserver::resume() {
    isPaused_ = false;
    co_return;
}

Task<bool> ActiveSpeakerObserver::isRunning() {
    co_return isRunning_;
}

}  // namespace tandrel
