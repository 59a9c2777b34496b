#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "ServiceStandIn.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandInsRun.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include <gtest/gtest.h>

namespace tandrel::testing {

// A meeting configuration for `backend` with the user's consent to its destination as `adjust`
// leaves it.
inline AppConfig backendConfig(const std::string& backend, const std::function<void(AppConfig&)>& adjust = {}) {
    AppConfig config;
    config.meetingSummaryBackend = backend;
    config.meetingAutoNotesPolicy = "always";
    if (adjust) {
        adjust(config);
    }
    config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
    return config;
}

// Runs backend calls as the summary client does: the authorization of `config` bound, with the
// live configuration check and, for a destination off this machine, the dispatch permit of the
// meeting text the request carries.
class ClientRunner {
public:
    ManualExecutor main;
    std::shared_ptr<std::optional<AppConfig>> live = std::make_shared<std::optional<AppConfig>>();

    template <class T>
    T bound(const AppConfig& config, MeetingProcessingOperation operation, const std::string& meetingText, Task<T> call) {
        *live = config;
        const MeetingProcessingAuthorization authorization = authorized(config, operation);
        call = MeetingProcessingLiveDispatchScope::withValidator({authorization, liveProvider(main, live)}, std::move(call));
        if (authorization.destination.isNotLocal()) {
            const CloudEgressPrivacyProjection projection = blockingWait(
                CloudEgressPrivacyGateway{meetingDetector()}.makeOperation()->project({{"meeting_text", meetingText}}),
                BackgroundPool::shared());
            call = CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(projection), std::move(call));
        }
        call = MeetingProcessingAuthorizationScope::withAuthorization(authorization, std::move(call));
        return runOnMain(main, std::move(call));
    }

    std::string summarize(const AppConfig& config, SummaryBackend backend, const std::string& transcript = "We agreed to ship on Friday.") {
        return bound(config, MeetingProcessingOperation::summary, transcript,
                     backend->summarize(transcript, "Planning", std::nullopt, std::nullopt, config, {}, std::nullopt));
    }

    std::string chat(const AppConfig& config, SummaryBackend backend, const std::string& prompt = "Who is speaker 1?") {
        return bound(config, MeetingProcessingOperation::speakerInference, prompt,
                     backend->sendChat(MeetingSummaryClient::speakerInferenceSystemText, prompt, config, std::nullopt));
    }

    // The summary client's own notes job, with the backend the configuration selects.
    std::string clientSummarize(const AppConfig& config, const std::string& transcript) {
        *live = config;
        return runOnMain(main, MeetingSummaryClient::summarize(transcript, "Planning", config,
                                                               authorized(config, MeetingProcessingOperation::summary), {}, std::nullopt,
                                                               std::nullopt, std::nullopt, liveProvider(main, live), nullptr,
                                                               CloudEgressPrivacyGateway{meetingDetector()}));
    }

    template <class T>
    T underNotesAuthorization(const AppConfig& config, Task<T> call) {
        return bound(config, MeetingProcessingOperation::summary, "transcript", std::move(call));
    }
};

// The SummaryError a call failed with; fails the test for any other outcome.
template <class F>
std::optional<SummaryError> summaryErrorOf(F&& call) {
    try {
        call();
    } catch (const SummaryError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "did not fail";
    return std::nullopt;
}

inline std::string headerOf(const ServiceStandIn::Request& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string("<none>") : found->second;
}

}  // namespace tandrel::testing
