#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Concurrency/Latch.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// Bookkeeping of the microphone warm-up requests: which one is current, which tasks a new one
// supersedes, and the seal that closes admission while the application quits. Every member takes
// the lock for its whole body and never calls out while holding it. Any thread.
class DictationWarmupTaskRegistry {
public:
    struct Owner {
        UUID id = UUID::random();
        std::int64_t lifecycleGeneration = 0;
        std::int64_t requestGeneration = 0;
        std::optional<Task<void>> task;  // guarded by the registry's lock
    };
    struct Admission {
        std::shared_ptr<Owner> owner;
        std::vector<Task<void>> supersededTasks;  // the caller cancels them
    };

    // None when admission is sealed.
    std::optional<Admission> begin();
    // True when the caller must cancel `task` at once (owner gone, sealed or generations moved).
    bool assign(Task<void> task, const std::shared_ptr<Owner>& owner);
    bool isCurrent(const std::shared_ptr<Owner>& owner) const;
    void finish(const std::shared_ptr<Owner>& owner);
    // Closes admission and cancels every registered task (after the lock is released).
    void seal();
    // Reopens admission, only when no owner is registered.
    void reopenIfIdle();
    bool isSealedAndIdle() const;
    // Makes every admitted owner stale without cancelling its task (a session step begins).
    void bumpRequestGeneration();

    // Registered owners and their tasks (the termination drain).
    std::vector<std::pair<std::shared_ptr<Owner>, std::optional<Task<void>>>> snapshot() const;
    bool hasOwners() const;

    std::int64_t lifecycleGeneration() const;
    std::int64_t requestGeneration() const;
    bool admissionSealed() const;
    std::int64_t admittedRequestCount() const;

private:
    bool isCurrentLocked(const std::shared_ptr<Owner>& owner) const;

    mutable std::mutex lock_;
    std::int64_t lifecycleGeneration_ = 0;
    std::int64_t requestGeneration_ = 0;
    bool admissionSealed_ = false;
    std::int64_t admittedRequestCount_ = 0;
    std::map<UUID, std::shared_ptr<Owner>> owners_;
};

// A one-shot signal: finish() releases every wait(), now or later. Any thread.
class DictationWarmupCompletion {
public:
    void finish() { latch_.resolve(true); }
    // Inside a task: `co_await completion.wait()`.
    auto wait() { return latch_.wait(); }
    bool isFinished() const { return latch_.isResolved(); }

private:
    Latch<bool> latch_;
};

}  // namespace tandrel
