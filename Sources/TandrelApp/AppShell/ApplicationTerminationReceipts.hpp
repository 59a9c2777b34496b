#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "TandrelCore/Foundation/StaticText.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The stages of a quit, in the order an attempt performs them: six of preparation (ending
// with the library checkpoint) and three of commit.
enum class ApplicationTerminationPhase {
    sealAdmission,
    settleCapture,
    settleImports,
    drainBackgroundWork,
    drainDatabaseSearch,
    checkpointDatabase,
    closeServices,
    shutdownTranscription,
    finalize,
};

std::string_view rawValue(ApplicationTerminationPhase phase);
// The same, for log fields.
StaticText rawValueText(ApplicationTerminationPhase phase);
std::optional<ApplicationTerminationPhase> applicationTerminationPhaseFromRawValue(std::string_view text);

const std::vector<ApplicationTerminationPhase>& expectedApplicationTerminationPreparationPhases();
const std::vector<ApplicationTerminationPhase>& expectedApplicationTerminationCommitPhases();

// What the owner's preparation achieved: the phases completed, in completion order, and its
// own check, made last, that every durable owner is at rest.
struct ApplicationTerminationPreparationReceipt {
    UUID attemptID;
    std::vector<ApplicationTerminationPhase> phases;
    bool allDurableOwnersSettled = false;

    bool operator==(const ApplicationTerminationPreparationReceipt&) const = default;

    // Names `attempt`, lists exactly the six preparation phases in order, and reports settled.
    bool isValidFor(const UUID& attempt) const;
};

struct ApplicationTerminationFinalReceipt {
    UUID attemptID;
    ApplicationTerminationPreparationReceipt preparation;
    std::vector<ApplicationTerminationPhase> phases;
    bool isQuiescent = false;

    bool operator==(const ApplicationTerminationFinalReceipt&) const = default;

    bool isValidFor(const UUID& attempt) const;
    // Valid for the attempt it names itself.
    bool isSelfConsistent() const;
};

}  // namespace tandrel
