#pragma once

#include <optional>

#include "Concurrency/Task.hpp"
#include "Concurrency/TaskLocal.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

// The authorization of the meeting work in progress: bound for one operation and visible to
// everything it runs (the processing transport's checks included); none outside a binding. Any thread.
class MeetingProcessingAuthorizationScope {
public:
    MeetingProcessingAuthorizationScope() = delete;

    static std::optional<MeetingProcessingAuthorization> current() { return local().get(); }

    // `operation`, not yet started, with `authorization` bound for it.
    template <class R>
    static Task<R> withAuthorization(MeetingProcessingAuthorization authorization, Task<R> operation) {
        return local().withValue(std::move(authorization), std::move(operation));
    }

private:
    static const TaskLocal<MeetingProcessingAuthorization>& local();
};

}  // namespace tandrel
