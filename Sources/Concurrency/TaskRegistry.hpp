#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// The owner of background operations that nobody awaits: it starts them, remembers each
// until it ends, and at quit refuses new ones (admission seal) and waits for, or cancels, the
// running ones (drain). Not thread-safe; use only on its executor (the main thread in the
// application), where the operations run too.
class TaskRegistry final : public Actor {
public:
    explicit TaskRegistry(Executor& executor);

    // Starts `operation` as a registered task unless admission is sealed; false when refused
    // (the operation then never runs). The task leaves the registry as its last step.
    bool start(Task<void> operation);

    // Seals admission and returns once no registered task remains, taking snapshots until
    // the registry is empty. Cancelling the draining task cancels the tasks of the current
    // snapshot; the drain still waits for them to end.
    Task<void> sealAdmissionAndDrain();

    // Seals admission, cancels the tasks registered now and returns once exactly those ended.
    Task<void> cancelAndDrainSealedSnapshot();

    bool isAdmissionSealed() const;
    void sealAdmission();

    // Opens admission again after an abandoned quit, only when no task remains; false when
    // tasks remain (admission then stays sealed).
    bool reopenAdmission();

    std::size_t taskCount() const;

private:
    using Entries = std::map<std::uint64_t, Task<void>>;

    static Task<void> runRegistered(std::weak_ptr<Entries> entries, std::uint64_t id, Task<void> operation);
    std::vector<Task<void>> snapshot() const;

    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
    std::uint64_t nextID_ = 1;
    bool isAdmissionSealed_ = false;
};

}  // namespace tandrel
