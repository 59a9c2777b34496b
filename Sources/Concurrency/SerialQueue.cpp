#include "Concurrency/SerialQueue.hpp"

namespace tandrel {

SerialQueue::SerialQueue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock), workers_(std::make_shared<detail::WorkerThreads>(1))
{
}

void SerialQueue::asyncAfter(Clock::Duration delay, std::function<void()> work)
{
    clock_.scheduleAfter(delay, [workers = std::weak_ptr(workers_), work = std::move(work)]() mutable {
        if (auto alive = workers.lock()) {
            alive->post(std::move(work));
        }
    });
}

}  // namespace tandrel
