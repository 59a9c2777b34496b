#include "TandrelApp/Privacy/MeetingManualEgressAuthorization.hpp"

#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Privacy/EgressConsentCoordinator.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"

namespace tandrel {

namespace {

using Result = MeetingManualEgressAuthorizationResult;

Result decided(const MeetingProcessingAuthorizationDecision& decision)
{
    if (const MeetingProcessingAuthorization* authorization = decision.authorization()) {
        return {Result::Kind::authorized, *authorization};
    }
    return {};
}

}  // namespace

Task<MeetingManualEgressAuthorizationResult> MeetingManualEgressAuthorization::authorize(MeetingProcessingRequest request,
                                                                                         AppConfig initialConfig, Prompt prompt,
                                                                                         Persist persist)
{
    const MeetingProcessingAuthorizationDecision decision = MeetingProcessingAuthorizer::authorize(request, initialConfig);
    if (decision.denial() != MeetingProcessingDenialReason::transcriptConsentRequired) {
        co_return decided(decision);
    }
    const auto grant = EgressConsentPolicy::meetingConsentRecord(initialConfig, {EgressDataClass::meetingTranscript});
    const auto disclosure = EgressConsentCoordinator::meetingSharingDisclosure(initialConfig, EgressDataClass::meetingTranscript);
    if (!grant || !disclosure || !prompt || !persist) {
        co_return Result{};
    }
    const bool allowed = co_await prompt(*disclosure);
    if (!allowed || isCancelled()) {
        co_return Result{Result::Kind::declined, std::nullopt};
    }
    const std::optional<AppConfig> granted = persist(*grant);
    if (!granted) {
        co_return Result{};
    }
    co_return decided(MeetingProcessingAuthorizer::authorize(request, *granted));
}

}  // namespace tandrel
