#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Invalid stop-job or media-deletion content (a path that is not absolute, a value of the wrong type).
class MeetingStopJobContentError : public Error {
public:
    static constexpr const char* kDomain = "TandrelMeetingStopContent";
    MeetingStopJobContentError() : Error(kDomain, 1, "Meeting stop recovery metadata is invalid.") {}
    bool operator==(const MeetingStopJobContentError&) const { return true; }
};

}  // namespace tandrel
