#include "TandrelApp/AppShell/MeetingResummarizationPolicy.hpp"

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::MeetingResummarizationPolicy {

MeetingResummarizationPlan plan(const MeetingRecord& meeting)
{
    std::string trimmed = trimmedWhitespace(meeting.title);
    return {trimmed.empty() ? std::string("Meeting") : std::move(trimmed), meeting.title};
}

}  // namespace tandrel::MeetingResummarizationPolicy
