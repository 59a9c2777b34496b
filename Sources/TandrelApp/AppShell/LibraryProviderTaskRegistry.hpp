#pragma once

#include "Concurrency/TaskRegistry.hpp"

namespace tandrel {

// The admission gate and ledger of the work started from the library that runs on after the
// interface returned (automatic rename, transcript clean-up, new summary, template, re-transcription).
// Quitting seals it and drains it before the library is checkpointed; an abandoned quit reopens
// it. Main thread only: build it on the main executor.
class LibraryProviderTaskRegistry {
public:
    explicit LibraryProviderTaskRegistry(Executor& main) : registry_(main) {}

    // False when sealed: the caller undoes its in-progress mark and reports
    // ApplicationTerminationAdmissionError::sealed(); the operation never runs.
    bool start(Task<void> operation) { return registry_.start(std::move(operation)); }
    // Seals at once, when a quit begins; the drain follows later.
    void sealAdmission() { registry_.sealAdmission(); }
    // Seals and returns once no admitted task remains.
    Task<void> sealAdmissionAndDrain() { return registry_.sealAdmissionAndDrain(); }
    // Seals, cancels the tasks registered now and returns once they ended.
    Task<void> cancelAndDrainSealedSnapshot() { return registry_.cancelAndDrainSealedSnapshot(); }
    // Admits work again after an abandoned quit (after cancelAndDrainSealedSnapshot, so no task
    // remains); false, staying sealed, if a task is somehow still registered.
    bool reopenAdmission() { return registry_.reopenAdmission(); }

    bool isAdmissionSealed() const { return registry_.isAdmissionSealed(); }
    std::size_t taskCount() const { return registry_.taskCount(); }

private:
    TaskRegistry registry_;
};

}  // namespace tandrel
