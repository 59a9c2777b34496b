#include "TandrelApp/MeetingSession/MeetingStopSummaryAuthorizationPolicy.hpp"

#include <exception>

#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"

namespace tandrel {

namespace {

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

}  // namespace

Task<MeetingStopSummaryDecision> MeetingStopSummaryAuthorizationPolicy::resolve(
    MeetingCapturedVisualContext locallyCapturedVisualContext, std::optional<MeetingContextCaptureScope> captureScope,
    ManualNotesProvider manualNotesProvider, ConfigProvider currentConfig) {
    MeetingStopSummaryDecision decision;
    if (manualNotesProvider) decision.manualNotes = co_await manualNotesProvider();
    bool configFailed = false;
    try {
        decision.config = co_await currentConfig();
    } catch (const std::exception&) {
        configFailed = true;
    }
    if (configFailed || !decision.config) {
        decision.config.reset();
        co_return decision;
    }

    const auto authorizedScope = MeetingContextCollectionPolicy::authorizedScope(*decision.config, captureScope);
    // Text captured under a scope the current consent no longer covers, or under none, stays out.
    if (authorizedScope && locallyCapturedVisualContext.scope && *authorizedScope == *locallyCapturedVisualContext.scope) {
        decision.visualContext = std::move(locallyCapturedVisualContext.text);
    }

    MeetingProcessingRequest request{MeetingProcessingTrigger::liveStop, MeetingProcessingOperation::summary,
                                     {MeetingProcessingDataClass::transcript}};
    if (!isBlank(decision.visualContext)) request.dataClasses.insert(MeetingProcessingDataClass::visualContext);
    if (decision.manualNotes && !isBlank(*decision.manualNotes)) request.dataClasses.insert(MeetingProcessingDataClass::manualNotes);
    const auto granted = MeetingProcessingAuthorizer::authorize(request, *decision.config);
    if (const auto* authorization = granted.authorization()) decision.authorization = *authorization;
    co_return decision;
}

}  // namespace tandrel
