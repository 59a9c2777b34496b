#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Speakers/ActiveSpeakerUIEvent.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Samples who speaks while a meeting records, once per period, and keeps the names with their
// seconds since the recording started (paused time included), the newest `maxEvents` of them.
// An actor: its operations run one at a time on its own queue. The sampling loop is a task of
// its own that holds the observer weakly and calls the sampler off the observer's queue; the
// next sample starts a period after the previous one was recorded.
class ActiveSpeakerObserver final : public Actor, public std::enable_shared_from_this<ActiveSpeakerObserver> {
public:
    using Sampler = std::function<Task<std::optional<std::string>>()>;
    static constexpr std::size_t defaultMaxEvents = 20000;

    static std::shared_ptr<ActiveSpeakerObserver> make(Clock& clock, std::size_t maxEvents = defaultMaxEvents);

    // Starts the loop unless one runs; a period of one second or less samples once a second.
    Task<void> begin(Date startTime, double interval, Sampler sampler);
    // Drops an absent or blank name, and every name while paused.
    Task<void> record(std::optional<std::string> name, double secondsSinceStart);
    // Ends the loop and gives every event collected so far; the events stay for a later call.
    Task<std::vector<ActiveSpeakerUIEvent>> stopAndDrain();
    Task<void> pause();
    Task<void> resume();
    Task<bool> isRunning();
    // The same without waiting, for callers that must not block: queued behind the observer's
    // other operations in call order, holding the observer until they ran.
    void setPausedLater(bool paused);
    void stopLater();

private:
    ActiveSpeakerObserver(Clock& clock, std::size_t maxEvents);
    static Task<void> samplingLoop(std::weak_ptr<ActiveSpeakerObserver> weak, Clock& clock, Date startTime, double period,
                                   Sampler sampler);
    void stopSampling();
    void stopSamplingAndLog();

    Clock& clock_;
    std::vector<ActiveSpeakerUIEvent> events_;
    std::optional<Task<void>> samplingTask_;
    bool isRunning_ = false;
    bool isPaused_ = false;
    const std::size_t maxEvents_;
};

}  // namespace tandrel
