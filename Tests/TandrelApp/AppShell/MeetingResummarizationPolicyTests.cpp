#include <gtest/gtest.h>

#include <string>

#include "TandrelApp/AppShell/MeetingResummarizationPolicy.hpp"

namespace tandrel {
namespace {

TEST(MeetingResummarizationPolicyTest, SummarisesUnderTheTrimmedTitleAndKeepsTheStoredOne)
{
    struct Case {
        std::string stored;
        std::string summary;
    };
    for (const Case& expected : {Case{"  \n\t ", "Meeting"}, Case{"", "Meeting"}, Case{"  Weekly  sync\n", "Weekly  sync"},
             Case{"\u3000Planning\u2028", "Planning"}}) {
        SCOPED_TRACE(expected.stored);
        MeetingRecord meeting{};
        meeting.title = expected.stored;
        const auto plan = MeetingResummarizationPolicy::plan(meeting);
        EXPECT_EQ(plan.summaryTitle, expected.summary);
        EXPECT_EQ(plan.storedTitle, expected.stored);
    }
}

}  // namespace
}  // namespace tandrel
