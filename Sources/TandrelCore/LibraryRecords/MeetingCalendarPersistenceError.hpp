#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Refusals of the library's calendar snapshot operations.
class MeetingCalendarPersistenceError : public Error {
public:
    enum class Case { invalidMeetingID, tooManyMeetingIDs, invalidContext };
    static constexpr const char* kDomain = "TandrelCore.MeetingCalendarPersistenceError";

    explicit MeetingCalendarPersistenceError(Case errorCase)
        : Error(kDomain, static_cast<std::int64_t>(errorCase), descriptionOf(errorCase)), case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }
    bool operator==(const MeetingCalendarPersistenceError& other) const { return case_ == other.case_; }

private:
    static const char* descriptionOf(Case errorCase) {
        switch (errorCase) {
            case Case::invalidMeetingID: return "The meeting identifier is invalid.";
            case Case::tooManyMeetingIDs: return "The calendar-context projection exceeds its bounded meeting count.";
            case Case::invalidContext: return "The calendar context is invalid or exceeds its storage bounds.";
        }
        return "";
    }
    Case case_;
};

}  // namespace tandrel
