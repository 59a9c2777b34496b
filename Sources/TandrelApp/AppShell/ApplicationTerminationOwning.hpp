#pragma once

#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationReceipts.hpp"

namespace tandrel {

// What a quit asks of the object that owns the running services (the application controller,
// or the empty owner when start-up failed before it existed). Main thread only; the
// termination coordinator calls one operation at a time.
class ApplicationTerminationOwning {
public:
    virtual ~ApplicationTerminationOwning() = default;

    // May a quit start at all (false while a voice note is not yet durable; the owner tells
    // the user why).
    virtual bool preflightApplicationTermination() = 0;
    // Refuses new work everywhere, at once, while the quit question is being answered.
    virtual void sealTerminationAdmission(const UUID& attemptID) = 0;
    // Brings every durable owner to rest and checkpoints the library. Checks for cancellation
    // between its steps: the coordinator's time limit cancels it.
    virtual Task<ApplicationTerminationPreparationReceipt> prepareDurableTermination(UUID attemptID) = 0;
    // Closes the remaining services and shuts transcription down; never throws.
    virtual Task<ApplicationTerminationFinalReceipt> commitTermination(
        UUID attemptID, ApplicationTerminationPreparationReceipt preparation) = 0;
    // Undoes the seal after an abandoned quit; never throws.
    virtual Task<void> reopenTerminationAdmission(UUID attemptID) = 0;
    // Seals once more while the process ends, even when sealed already.
    virtual void performLastResortTerminationSeal() = 0;
};

// The owner when start-up failed before the controller existed: nothing to settle, so every
// receipt is complete at once.
class EmptyApplicationTerminationOwner final : public ApplicationTerminationOwning {
public:
    bool preflightApplicationTermination() override { return true; }
    void sealTerminationAdmission(const UUID&) override {}
    Task<ApplicationTerminationPreparationReceipt> prepareDurableTermination(UUID attemptID) override;
    Task<ApplicationTerminationFinalReceipt> commitTermination(
        UUID attemptID, ApplicationTerminationPreparationReceipt preparation) override;
    Task<void> reopenTerminationAdmission(UUID) override { co_return; }
    void performLastResortTerminationSeal() override {}
};

}  // namespace tandrel
