#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"
#include "MeetingPolicyKit/Detection/DetectionText.hpp"

#include <utility>

namespace tandrel {

CalendarEventContext::CalendarEventContext(std::string id, std::string title, std::optional<DetectionDate> startDate,
                                           bool hasExplicitTitle)
    : CalendarEventContext(std::move(id), std::move(title), startDate, std::optional<bool>(hasExplicitTitle)) {}

CalendarEventContext::CalendarEventContext(std::string id, std::string title, std::optional<DetectionDate> startDate,
                                           std::optional<bool> titleWasProvided)
    : id_(std::move(id)), title_(std::move(title)), startDate_(startDate), titleWasProvided_(titleWasProvided) {}

bool operator==(const CalendarEventContext& lhs, const CalendarEventContext& rhs) {
    return canonicallyEqual(lhs.id_, rhs.id_) && canonicallyEqual(lhs.title_, rhs.title_) &&
           lhs.startDate_ == rhs.startDate_ && lhs.hasExplicitTitle() == rhs.hasExplicitTitle();
}

CalendarEventContext CalendarEventContext::fromJSON(const DetectionJSONObject& object) {
    return CalendarEventContext(object.required<std::string>("id"), object.required<std::string>("title"),
                                object.optional<DetectionDate>("startDate"), object.optional<bool>("titleWasProvided"));
}

void to_json(nlohmann::json& json, const CalendarEventContext& event) {
    json = nlohmann::json{{"id", event.id()}, {"title", event.title()}};
    if (event.startDate()) {
        json["startDate"] = secondsSinceReferenceDate(*event.startDate());
    }
    if (event.titleWasProvided()) {
        json["titleWasProvided"] = *event.titleWasProvided();
    }
}

}  // namespace tandrel
