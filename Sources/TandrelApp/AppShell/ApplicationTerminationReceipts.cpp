#include "TandrelApp/AppShell/ApplicationTerminationReceipts.hpp"

#include <array>
#include <utility>

namespace tandrel {

namespace {

using Phase = ApplicationTerminationPhase;

struct RawValue {
    Phase phase;
    StaticText text;
};

constexpr std::array<RawValue, 9> rawValues{{
    {Phase::sealAdmission, "sealAdmission"},
    {Phase::settleCapture, "settleCapture"},
    {Phase::settleImports, "settleImports"},
    {Phase::drainBackgroundWork, "drainBackgroundWork"},
    {Phase::drainDatabaseSearch, "drainDatabaseSearch"},
    {Phase::checkpointDatabase, "checkpointDatabase"},
    {Phase::closeServices, "closeServices"},
    {Phase::shutdownTranscription, "shutdownTranscription"},
    {Phase::finalize, "finalize"},
}};

}  // namespace

StaticText rawValueText(ApplicationTerminationPhase phase)
{
    for (const auto& [candidate, text] : rawValues) {
        if (candidate == phase) {
            return text;
        }
    }
    return "";
}

std::string_view rawValue(ApplicationTerminationPhase phase) { return rawValueText(phase).view(); }

std::optional<ApplicationTerminationPhase> applicationTerminationPhaseFromRawValue(std::string_view text)
{
    for (const auto& [phase, candidate] : rawValues) {
        if (candidate.view() == text) {
            return phase;
        }
    }
    return std::nullopt;
}

const std::vector<ApplicationTerminationPhase>& expectedApplicationTerminationPreparationPhases()
{
    static const std::vector<Phase> phases{Phase::sealAdmission, Phase::settleCapture, Phase::settleImports,
        Phase::drainBackgroundWork, Phase::drainDatabaseSearch, Phase::checkpointDatabase};
    return phases;
}

const std::vector<ApplicationTerminationPhase>& expectedApplicationTerminationCommitPhases()
{
    static const std::vector<Phase> phases{Phase::closeServices, Phase::shutdownTranscription, Phase::finalize};
    return phases;
}

bool ApplicationTerminationPreparationReceipt::isValidFor(const UUID& attempt) const
{
    return attemptID == attempt && allDurableOwnersSettled && phases == expectedApplicationTerminationPreparationPhases();
}

bool ApplicationTerminationFinalReceipt::isValidFor(const UUID& attempt) const
{
    return attemptID == attempt && isSelfConsistent();
}

bool ApplicationTerminationFinalReceipt::isSelfConsistent() const
{
    return isQuiescent && preparation.isValidFor(attemptID) && phases == expectedApplicationTerminationCommitPhases();
}

}  // namespace tandrel
