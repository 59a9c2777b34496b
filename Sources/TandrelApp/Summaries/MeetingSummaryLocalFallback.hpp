#pragma once

#include <exception>
#include <optional>
#include <set>
#include <string>

#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"
#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"

namespace tandrel {

// What one regeneration of a saved meeting's notes needs besides the configuration.
struct MeetingSummaryDispatchInputs {
    std::string transcript;
    std::string meetingTitle;
    MeetingTemplateSnapshot templateSnapshot;
    std::optional<std::string> existingNotes;
    std::optional<std::string> manualNotesToRetain;
    MeetingProcessingTrigger trigger = MeetingProcessingTrigger::manualGenerate;
    std::set<MeetingProcessingDataClass> dataClasses;
};

// Which failures of the configured backend are worth a second attempt on the built-in model:
// a remote backend that refused the credentials or had a server fault. Pure.
namespace MeetingSummaryLocalFallbackPolicy {

// False for "local_llm" and "apple_intelligence" (an empty id is "chatgpt"; lowercased), true for
// every other id, loopback servers included.
bool isRemoteBackend(const std::string& backend);
// SummaryError auth, or server with a status of 500 or more, from a remote backend.
bool shouldFallBack(const std::exception_ptr& error, const std::string& backend);

}  // namespace MeetingSummaryLocalFallbackPolicy

// The notes of a saved meeting, made again: one attempt through the configured backend and, when
// that fails as the policy says, one on the built-in model, authorised anew for it. Every other
// failure, and a fallback that is denied or fails too, reports the first attempt's error.
// Runs on the main thread (its caller's); both providers run there. The privacy gateway is the
// production one except in tests.
Task<std::string> summarizeWithLocalFallback(MeetingSummaryDispatchInputs inputs, AppConfig config,
                                             MeetingProcessingAuthorization authorization,
                                             MeetingProcessingConfigProvider currentConfig,
                                             CloudEgressPrivacyGateway privacyGateway = CloudEgressPrivacyGateway::production());

}  // namespace tandrel
