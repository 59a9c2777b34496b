#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tandrel {

class DetectionJSONObject;

// The calendar event, current or close to now, that detection may attach to a meeting.
class CalendarEventContext {
public:
    // A context built here always records whether the title is the event's own.
    CalendarEventContext(std::string id, std::string title, std::optional<DetectionDate> startDate,
                         bool hasExplicitTitle);

    const std::string& id() const noexcept { return id_; }
    const std::string& title() const noexcept { return title_; }
    const std::optional<DetectionDate>& startDate() const noexcept { return startDate_; }
    // Absent only when a decoded document lacked the key.
    const std::optional<bool>& titleWasProvided() const noexcept { return titleWasProvided_; }
    // Whether the title is the event's own explicit title; true when not recorded.
    bool hasExplicitTitle() const noexcept { return titleWasProvided_.value_or(true); }

    // Compares `hasExplicitTitle`, not the stored optional: an unrecorded flag equals true.
    friend bool operator==(const CalendarEventContext& lhs, const CalendarEventContext& rhs);

    static CalendarEventContext fromJSON(const DetectionJSONObject& object);

private:
    CalendarEventContext(std::string id, std::string title, std::optional<DetectionDate> startDate,
                         std::optional<bool> titleWasProvided);

    std::string id_;
    std::string title_;
    std::optional<DetectionDate> startDate_;
    std::optional<bool> titleWasProvided_;
};

void to_json(nlohmann::json& json, const CalendarEventContext& event);

}  // namespace tandrel
