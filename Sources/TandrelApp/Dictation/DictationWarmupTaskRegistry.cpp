#include "TandrelApp/Dictation/DictationWarmupTaskRegistry.hpp"

#include <utility>

namespace tandrel {

std::optional<DictationWarmupTaskRegistry::Admission> DictationWarmupTaskRegistry::begin()
{
    std::lock_guard guard(lock_);
    if (admissionSealed_) {
        return std::nullopt;
    }
    ++requestGeneration_;
    ++admittedRequestCount_;
    auto owner = std::make_shared<Owner>();
    owner->lifecycleGeneration = lifecycleGeneration_;
    owner->requestGeneration = requestGeneration_;
    Admission admission{owner, {}};
    for (const auto& [id, other] : owners_) {
        if (other->task) {
            admission.supersededTasks.push_back(*other->task);
        }
    }
    owners_.emplace(owner->id, owner);
    return admission;
}

bool DictationWarmupTaskRegistry::assign(Task<void> task, const std::shared_ptr<Owner>& owner)
{
    std::lock_guard guard(lock_);
    const auto found = owners_.find(owner->id);
    if (found == owners_.end() || found->second != owner) {
        return true;
    }
    owner->task = std::move(task);
    return admissionSealed_ || owner->lifecycleGeneration != lifecycleGeneration_ ||
           owner->requestGeneration != requestGeneration_;
}

bool DictationWarmupTaskRegistry::isCurrentLocked(const std::shared_ptr<Owner>& owner) const
{
    if (admissionSealed_) {
        return false;
    }
    const auto found = owners_.find(owner->id);
    return found != owners_.end() && found->second == owner && owner->lifecycleGeneration == lifecycleGeneration_ &&
           owner->requestGeneration == requestGeneration_;
}

bool DictationWarmupTaskRegistry::isCurrent(const std::shared_ptr<Owner>& owner) const
{
    std::lock_guard guard(lock_);
    return isCurrentLocked(owner);
}

void DictationWarmupTaskRegistry::finish(const std::shared_ptr<Owner>& owner)
{
    std::optional<Task<void>> task;
    {
        std::lock_guard guard(lock_);
        const auto found = owners_.find(owner->id);
        if (found != owners_.end() && found->second == owner) {
            owners_.erase(found);
        }
        // The task's frame holds its owner: letting go of the task here breaks that cycle.
        task = std::exchange(owner->task, std::nullopt);
    }
}

void DictationWarmupTaskRegistry::seal()
{
    std::vector<Task<void>> tasks;
    {
        std::lock_guard guard(lock_);
        admissionSealed_ = true;
        ++lifecycleGeneration_;
        ++requestGeneration_;
        for (const auto& [id, owner] : owners_) {
            if (owner->task) {
                tasks.push_back(*owner->task);
            }
        }
    }
    for (const auto& task : tasks) {
        task.cancel();
    }
}

void DictationWarmupTaskRegistry::reopenIfIdle()
{
    std::lock_guard guard(lock_);
    if (!owners_.empty()) {
        return;
    }
    ++lifecycleGeneration_;
    ++requestGeneration_;
    admissionSealed_ = false;
}

bool DictationWarmupTaskRegistry::isSealedAndIdle() const
{
    std::lock_guard guard(lock_);
    return admissionSealed_ && owners_.empty();
}

void DictationWarmupTaskRegistry::bumpRequestGeneration()
{
    std::lock_guard guard(lock_);
    ++requestGeneration_;
}

std::vector<std::pair<std::shared_ptr<DictationWarmupTaskRegistry::Owner>, std::optional<Task<void>>>>
DictationWarmupTaskRegistry::snapshot() const
{
    std::lock_guard guard(lock_);
    std::vector<std::pair<std::shared_ptr<Owner>, std::optional<Task<void>>>> entries;
    for (const auto& [id, owner] : owners_) {
        entries.emplace_back(owner, owner->task);
    }
    return entries;
}

bool DictationWarmupTaskRegistry::hasOwners() const
{
    std::lock_guard guard(lock_);
    return !owners_.empty();
}

std::int64_t DictationWarmupTaskRegistry::lifecycleGeneration() const
{
    std::lock_guard guard(lock_);
    return lifecycleGeneration_;
}

std::int64_t DictationWarmupTaskRegistry::requestGeneration() const
{
    std::lock_guard guard(lock_);
    return requestGeneration_;
}

bool DictationWarmupTaskRegistry::admissionSealed() const
{
    std::lock_guard guard(lock_);
    return admissionSealed_;
}

std::int64_t DictationWarmupTaskRegistry::admittedRequestCount() const
{
    std::lock_guard guard(lock_);
    return admittedRequestCount_;
}

}  // namespace tandrel
