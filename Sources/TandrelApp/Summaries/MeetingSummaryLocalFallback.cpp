#include "TandrelApp/Summaries/MeetingSummaryLocalFallback.hpp"

#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/MeetingSummaryBackendOption.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

Task<std::optional<AppConfig>> always(AppConfig config) { co_return config; }

StaticText failingBackendToken(const std::string& backend) {
    for (const MeetingSummaryBackendOption& option : MeetingSummaryBackendOption::all()) {
        if (option.backend == backend) {
            return option.diagnosticToken();
        }
    }
    return MeetingSummaryBackendOption::resolve("chatgpt").diagnosticToken();
}

}  // namespace

bool MeetingSummaryLocalFallbackPolicy::isRemoteBackend(const std::string& backend) {
    const std::string id = backend.empty() ? std::string("chatgpt") : asciiLowercased(backend);
    return id != "local_llm" && id != "apple_intelligence";
}

bool MeetingSummaryLocalFallbackPolicy::shouldFallBack(const std::exception_ptr& error, const std::string& backend) {
    if (!isRemoteBackend(backend)) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const SummaryError& summaryError) {
        switch (summaryError.errorCase()) {
        case SummaryError::Case::auth:
            return true;
        case SummaryError::Case::server:
            return summaryError.statusCode() && *summaryError.statusCode() >= 500;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

Task<std::string> summarizeWithLocalFallback(MeetingSummaryDispatchInputs inputs, AppConfig config,
                                             MeetingProcessingAuthorization authorization,
                                             MeetingProcessingConfigProvider currentConfig, CloudEgressPrivacyGateway privacyGateway) {
    std::exception_ptr firstError;
    try {
        Task<std::string> first = MeetingSummaryClient::summarize(inputs.transcript, inputs.meetingTitle, config, authorization,
                                                                  inputs.templateSnapshot, inputs.existingNotes,
                                                                  inputs.manualNotesToRetain, std::nullopt, currentConfig, nullptr,
                                                                  privacyGateway);
        co_return co_await first;
    } catch (...) {
        firstError = std::current_exception();
    }
    if (!MeetingSummaryLocalFallbackPolicy::shouldFallBack(firstError, config.meetingSummaryBackend)) {
        std::rethrow_exception(firstError);
    }
    AppConfig fallbackConfig = config;  // never saved
    fallbackConfig.meetingSummaryBackend = "local_llm";
    fallbackConfig.meetingCleanupModel.clear();
    const auto decision =
        MeetingProcessingAuthorizer::authorize({inputs.trigger, MeetingProcessingOperation::summary, inputs.dataClasses}, fallbackConfig);
    if (decision.authorization() == nullptr) {
        std::rethrow_exception(firstError);
    }
    const MeetingProcessingAuthorization fallbackAuthorization = *decision.authorization();
    const StaticText from = failingBackendToken(config.meetingSummaryBackend);
    std::optional<std::string> notes;
    try {
        MeetingProcessingConfigProvider fixed = [fallbackConfig] { return always(fallbackConfig); };
        Task<std::string> second = MeetingSummaryClient::summarize(inputs.transcript, inputs.meetingTitle, fallbackConfig,
                                                                   fallbackAuthorization, inputs.templateSnapshot, inputs.existingNotes,
                                                                   inputs.manualNotesToRetain, std::nullopt, std::move(fixed), nullptr,
                                                                   privacyGateway);
        notes = co_await second;
    } catch (...) {
        notes.reset();  // the first attempt's error names the backend the user chose
    }
    if (!notes) {
        std::rethrow_exception(firstError);
    }
    Log::summary().publicNotice("summary_fallback_used", {LogPublicField::constant("from", from)});
    co_return *notes;
}

}  // namespace tandrel
