#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;
using json_fields::requiredCase;

std::optional<double> optionalSeconds(const std::optional<Date>& date) {
    return date ? std::optional<double>(secondsSince1970(*date)) : std::nullopt;
}

std::optional<Date> optionalDate(const Json& json, const char* key) {
    const std::optional<double> seconds = optional<double>(json, key);
    return seconds ? std::optional<Date>(dateFromSecondsSince1970(*seconds)) : std::nullopt;
}

std::optional<URL> optionalURL(const Json& json, const char* key) {
    const std::optional<std::string> text = optional<std::string>(json, key);
    if (!text) {
        return std::nullopt;
    }
    std::optional<URL> url = URL::fromString(*text);
    if (!url) {
        throw Json::other_error::create(501, std::string("invalid URL for key '") + key + "'", &json);
    }
    return url;
}

}  // namespace

OrderedJson toJSON(const MeetingCalendarDescriptorSnapshot& calendar) {
    OrderedJson json = OrderedJson::object();
    putOptional(json, "identifier", calendar.identifier);
    putOptional(json, "title", calendar.title);
    putOptional(json, "colorHex", calendar.colorHex);
    json["type"] = rawValue(calendar.type);
    putOptional(json, "sourceIdentifier", calendar.sourceIdentifier);
    putOptional(json, "sourceTitle", calendar.sourceTitle);
    json["sourceType"] = rawValue(calendar.sourceType);
    json["isSubscribed"] = calendar.isSubscribed;
    json["isImmutable"] = calendar.isImmutable;
    return json;
}

OrderedJson toJSON(const MeetingCalendarParticipantSnapshot& participant) {
    OrderedJson json = OrderedJson::object();
    putOptional(json, "displayName", participant.displayName);
    json["isCurrentUser"] = participant.isCurrentUser;
    json["role"] = rawValue(participant.role);
    json["type"] = rawValue(participant.type);
    json["status"] = rawValue(participant.status);
    json["isOrganizer"] = participant.isOrganizer;
    return json;
}

OrderedJson toJSON(const MeetingCalendarContextSnapshot& context) {
    OrderedJson json = OrderedJson::object();
    json["eventIdentifier"] = context.eventIdentifier;
    json["calendarItemIdentifier"] = context.calendarItemIdentifier;
    putOptional(json, "externalIdentifier", context.externalIdentifier);
    json["scheduledStartDate"] = secondsSince1970(context.scheduledStartDate);
    json["scheduledEndDate"] = secondsSince1970(context.scheduledEndDate);
    json["isAllDay"] = context.isAllDay;
    putOptional(json, "timeZoneIdentifier", context.timeZoneIdentifier);
    json["calendar"] = toJSON(context.calendar);
    putOptional(json, "location", context.location);
    if (context.meetingURL) {
        json["meetingURL"] = context.meetingURL->absoluteString();
    }
    putOptional(json, "occurrenceDate", optionalSeconds(context.occurrenceDate));
    json["isDetached"] = context.isDetached;
    json["hasRecurrenceRules"] = context.hasRecurrenceRules;
    json["status"] = rawValue(context.status);
    json["availability"] = rawValue(context.availability);
    OrderedJson participants = OrderedJson::array();
    for (const MeetingCalendarParticipantSnapshot& participant : context.participants) {
        participants.push_back(toJSON(participant));
    }
    json["participants"] = std::move(participants);
    return json;
}

MeetingCalendarDescriptorSnapshot meetingCalendarDescriptorSnapshotFromJSON(const Json& json) {
    return {
        optional<std::string>(json, "identifier"),
        optional<std::string>(json, "title"),
        optional<std::string>(json, "colorHex"),
        requiredCase<MeetingCalendarType>(json, "type"),
        optional<std::string>(json, "sourceIdentifier"),
        optional<std::string>(json, "sourceTitle"),
        requiredCase<MeetingCalendarSourceType>(json, "sourceType"),
        required<bool>(json, "isSubscribed"),
        required<bool>(json, "isImmutable"),
    };
}

MeetingCalendarParticipantSnapshot meetingCalendarParticipantSnapshotFromJSON(const Json& json) {
    return {
        optional<std::string>(json, "displayName"),
        required<bool>(json, "isCurrentUser"),
        requiredCase<MeetingCalendarParticipantRole>(json, "role"),
        requiredCase<MeetingCalendarParticipantType>(json, "type"),
        requiredCase<MeetingCalendarParticipantStatus>(json, "status"),
        required<bool>(json, "isOrganizer"),
    };
}

MeetingCalendarContextSnapshot meetingCalendarContextSnapshotFromJSON(const Json& json) {
    MeetingCalendarContextSnapshot context{
        required<std::string>(json, "eventIdentifier"),
        required<std::string>(json, "calendarItemIdentifier"),
        optional<std::string>(json, "externalIdentifier"),
        dateFromSecondsSince1970(required<double>(json, "scheduledStartDate")),
        dateFromSecondsSince1970(required<double>(json, "scheduledEndDate")),
        required<bool>(json, "isAllDay"),
        optional<std::string>(json, "timeZoneIdentifier"),
        meetingCalendarDescriptorSnapshotFromJSON(json.at("calendar")),
        optional<std::string>(json, "location"),
        optionalURL(json, "meetingURL"),
        optionalDate(json, "occurrenceDate"),
        required<bool>(json, "isDetached"),
        required<bool>(json, "hasRecurrenceRules"),
        requiredCase<MeetingCalendarEventStatus>(json, "status"),
        requiredCase<MeetingCalendarEventAvailability>(json, "availability"),
        {},
    };
    const Json& participants = json.at("participants");
    if (!participants.is_array()) {
        throw Json::type_error::create(302, "participants must be an array", &json);
    }
    for (const Json& participant : participants) {
        context.participants.push_back(meetingCalendarParticipantSnapshotFromJSON(participant));
    }
    return context;
}

}  // namespace tandrel
