#include "TandrelApp/Application/PermissionStatusPoll.hpp"

#include <utility>

namespace tandrel {

PermissionStatusPoll::PermissionStatusPoll(Executor& mainExecutor, Clock& clock, std::function<void()> refresh)
    : mainExecutor_(mainExecutor), clock_(clock), refresh_(std::move(refresh))
{
}

PermissionStatusPoll::~PermissionStatusPoll()
{
    ++*generation_;
    clock_.cancelTimer(timer_);
}

bool PermissionStatusPoll::readsPermissions(const std::string& pane)
{
    return pane == "permissions" || pane == "dictation" || pane == "meetings";
}

void PermissionStatusPoll::selectPane(const std::string& pane)
{
    pane_ = pane;
    const bool wanted = readsPermissions(pane);
    if (wanted == polling_) {
        return;
    }
    polling_ = wanted;
    ++*generation_;
    clock_.cancelTimer(timer_);
    if (polling_) {
        refresh_();
        scheduleNext();
    }
}

void PermissionStatusPoll::applicationBecameActive()
{
    if (readsPermissions(pane_)) {
        refresh_();
    }
}

void PermissionStatusPoll::settingsTabShown()
{
    if (readsPermissions(pane_)) {
        refresh_();
    }
}

void PermissionStatusPoll::scheduleNext()
{
    const std::uint64_t generation = *generation_;
    std::weak_ptr<std::uint64_t> current = generation_;
    // The clock fires on a thread of its own: the tick hops to the main executor and there finds
    // out whether this poll still runs.
    timer_ = clock_.scheduleAfter(interval, [this, generation, current, &executor = mainExecutor_] {
        executor.post([this, generation, current] {
            const auto live = current.lock();
            if (!live || *live != generation) {
                return;
            }
            refresh_();
            scheduleNext();
        });
    });
}

}  // namespace tandrel
