#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Regenerated meeting notes could not be saved, or the notes changed while they were generated.
class MeetingSummaryPersistenceError : public Error {
public:
    enum class Case { failedToSaveSummary, meetingChanged };
    static constexpr const char* kDomain = "TandrelApp.MeetingSummaryPersistenceError";

    // The storage failure's description, trimmed, follows the fixed sentence; a blank one is left out.
    static MeetingSummaryPersistenceError failedToSaveSummary(const Error& underlying);
    static MeetingSummaryPersistenceError meetingChanged();

    Case errorCase() const noexcept { return case_; }

private:
    MeetingSummaryPersistenceError(Case errorCase, std::string description);
    Case case_;
};

}  // namespace tandrel
