#include "TandrelApp/MeetingStopRecovery/StopRecoverySchedulingHooks.hpp"

#include "Concurrency/Sleep.hpp"

namespace tandrel {

namespace {

Task<void> sleepSeconds(Clock* clock, double seconds)
{
    co_await sleep(*clock, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
}

Task<void> nothing() { co_return; }

}  // namespace

StopRecoverySchedulingHooks StopRecoverySchedulingHooks::standard(Clock& clock)
{
    StopRecoverySchedulingHooks hooks;
    Clock* source = &clock;
    hooks.now = [source] {
        return std::chrono::time_point_cast<Date::duration>(source->wallNow());
    };
    hooks.sleep = [source](double seconds) { return sleepSeconds(source, seconds); };
    hooks.beforePass = [] { return nothing(); };
    return hooks;
}

}  // namespace tandrel
