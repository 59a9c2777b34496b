#pragma once

#include <cstdint>
#include <optional>

namespace tandrel {

// Which view of the meetings area is shown; a document view names its meeting.
class MeetingsNavigationState {
public:
    enum class Kind { document, browser, library, people };

    static MeetingsNavigationState document(std::int64_t meetingID) { return {Kind::document, meetingID}; }
    static MeetingsNavigationState browser() { return {Kind::browser, std::nullopt}; }
    static MeetingsNavigationState library() { return {Kind::library, std::nullopt}; }
    static MeetingsNavigationState people() { return {Kind::people, std::nullopt}; }

    Kind kind() const { return kind_; }
    // The meeting of a document view; none for every other view.
    std::optional<std::int64_t> meetingID() const { return meetingID_; }

    bool operator==(const MeetingsNavigationState&) const = default;

private:
    MeetingsNavigationState(Kind kind, std::optional<std::int64_t> meetingID) : kind_(kind), meetingID_(meetingID) {}

    Kind kind_;
    std::optional<std::int64_t> meetingID_;
};

}  // namespace tandrel
