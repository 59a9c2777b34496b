#pragma once

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "PrivacyFilterKit/Support/ListedValuesDetector.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"

namespace tandrel::testing {

inline AppConfig meetingConfig(std::string backend, std::string policy = "always") {
    AppConfig config;
    config.meetingSummaryBackend = std::move(backend);
    config.meetingAutoNotesPolicy = std::move(policy);
    config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
    return config;
}

inline MeetingProcessingAuthorization authorized(const AppConfig& config, MeetingProcessingOperation operation,
                                                 std::set<MeetingProcessingDataClass> classes = {MeetingProcessingDataClass::transcript},
                                                 MeetingProcessingTrigger trigger = MeetingProcessingTrigger::manualGenerate) {
    if (operation == MeetingProcessingOperation::cleanup && trigger == MeetingProcessingTrigger::manualGenerate) {
        trigger = MeetingProcessingTrigger::manualCleanup;
    }
    const auto decision = MeetingProcessingAuthorizer::authorize({trigger, operation, std::move(classes)}, config);
    if (decision.authorization() == nullptr) {
        throw std::runtime_error("the fixture's request was denied");
    }
    return *decision.authorization();
}

// A provider on the manual main executor that answers what `live` holds at the moment it is asked.
inline MeetingProcessingConfigProvider liveProvider(ManualExecutor& main, std::shared_ptr<std::optional<AppConfig>> live,
                                                    std::shared_ptr<int> asked = nullptr) {
    return mainThreadConfigProvider(main, [&main, live, asked] {
        if (!main.isCurrent()) {
            throw std::logic_error("the configuration was read off the main thread");
        }
        if (asked) {
            ++*asked;
        }
        return *live;
    });
}

// The detector of a meeting that mentions Alice Johnson, her address and an account.
inline std::shared_ptr<ListedValuesDetector> meetingDetector() {
    auto detector = std::make_shared<ListedValuesDetector>();
    detector->values = {{"Alice Johnson", PrivacyLabel::privatePerson},
                        {"alice@example.com", PrivacyLabel::privateEmail},
                        {"Bob Stone", PrivacyLabel::privatePerson},
                        {"DE89370400440532013000", PrivacyLabel::accountNumber}};
    return detector;
}

}  // namespace tandrel::testing
