#include "TandrelApp/AppShell/MeetingSummaryPersistenceError.hpp"

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

MeetingSummaryPersistenceError::MeetingSummaryPersistenceError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase)
{
}

MeetingSummaryPersistenceError MeetingSummaryPersistenceError::failedToSaveSummary(const Error& underlying)
{
    const std::string trimmed = trimmedWhitespace(underlying.description());
    if (trimmed.empty()) {
        return {Case::failedToSaveSummary, "The updated meeting notes could not be saved."};
    }
    return {Case::failedToSaveSummary, "The updated meeting notes could not be saved. " + trimmed};
}

MeetingSummaryPersistenceError MeetingSummaryPersistenceError::meetingChanged()
{
    return {Case::meetingChanged,
            "The meeting notes changed while new notes were being generated, so the newer edit was kept."};
}

}  // namespace tandrel
