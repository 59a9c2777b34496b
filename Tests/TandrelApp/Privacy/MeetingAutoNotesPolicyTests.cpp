// Whether notes are made again on their own follows the live-stop summary authorisation.
#include <gtest/gtest.h>

#include <string>

#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingAutoNotesPolicy.hpp"

namespace tandrel {
namespace {

TEST(MeetingAutoNotesPolicy, AllowsAutomaticNotesExactlyWhereALiveStopSummaryIsAuthorised)
{
    struct Case {
        const char* backend;
        const char* policy;
        bool transcriptGrant;
        bool allowed;
    };
    const Case cases[] = {
        {"local_llm", "local_only", false, true},
        {"ollama", "local_only", false, true},
        {"openai", "local_only", true, false},  // a remote destination is refused for automatic processing
        {"local_llm", "off", false, false},
        {"openai", "always", false, false},
        {"openai", "always", true, true},
    };
    for (const Case& c : cases) {
        AppConfig config;
        config.meetingSummaryBackend = c.backend;
        config.meetingAutoNotesPolicy = c.policy;
        if (c.transcriptGrant) {
            config.meetingTranscriptEgressConsent =
                EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
        }
        EXPECT_EQ(MeetingAutoNotesPolicy::allowsAutomaticProcessing(config), c.allowed)
            << c.backend << " / " << c.policy << (c.transcriptGrant ? " / granted" : "");
    }
}

}  // namespace
}  // namespace tandrel
