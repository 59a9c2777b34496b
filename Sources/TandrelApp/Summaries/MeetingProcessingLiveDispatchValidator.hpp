#pragma once

#include <functional>
#include <optional>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/TaskLocal.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

// Reads the live configuration on the main thread: nothing when its owner is gone; may throw
// (DatabaseUnavailableError while the library is unavailable).
using MeetingProcessingConfigProvider = std::function<Task<std::optional<AppConfig>>()>;

// A provider that runs `read` on `mainExecutor` and hands its answer back to the calling task.
MeetingProcessingConfigProvider mainThreadConfigProvider(Executor& mainExecutor,
                                                         std::function<std::optional<AppConfig>()> read);

// An authorization together with a way to read the present configuration: asked by the
// transport just before each request leaves, so that a switched backend, a changed address, a
// policy turned off or a withdrawn consent stops work authorised earlier. Holds no state of its
// own; any task.
struct MeetingProcessingLiveDispatchValidator {
    MeetingProcessingAuthorization authorization;
    MeetingProcessingConfigProvider currentConfig;

    // The provider's error unchanged; authorizationNoLongerPermitted when it returns nothing;
    // else the authorization's own validation against the live configuration.
    Task<void> validate() const;
};

// The validator of the running operation; none outside a binding. Any thread.
class MeetingProcessingLiveDispatchScope {
public:
    MeetingProcessingLiveDispatchScope() = delete;

    static std::optional<MeetingProcessingLiveDispatchValidator> current() { return local().get(); }

    // `operation`, not yet started, with `validator` bound for it (hiding an outer one).
    template <class R>
    static Task<R> withValidator(MeetingProcessingLiveDispatchValidator validator, Task<R> operation) {
        return local().withValue(std::move(validator), std::move(operation));
    }

private:
    static const TaskLocal<MeetingProcessingLiveDispatchValidator>& local();
};

}  // namespace tandrel
