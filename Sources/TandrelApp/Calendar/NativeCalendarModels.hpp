#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

enum class NativeCalendarEventStatus { none, confirmed, tentative, canceled, unknown };
enum class NativeCalendarEventAvailability { notSupported, busy, free, tentative, unavailable, unknown };
enum class NativeCalendarParticipantRole { unknown, required, optional, chair, nonParticipant };
enum class NativeCalendarParticipantType { unknown, person, room, resource, group };
enum class NativeCalendarParticipantStatus { unknown, pending, accepted, declined, tentative, delegated, completed, inProcess };

// The picture of an address-book card; one object is shared by every copy of the events that
// show it. Immutable; any thread.
class NativeCalendarContactThumbnail {
public:
    explicit NativeCalendarContactThumbnail(std::string data) : data_(std::move(data)) {}
    const std::string& data() const { return data_; }
    bool operator==(const NativeCalendarContactThumbnail& other) const { return data_ == other.data_; }

private:
    std::string data_;
};

// The address-book card matched to a calendar participant.
struct NativeCalendarContactMatch {
    std::string identifier;
    std::optional<std::string> displayName;
    std::shared_ptr<const NativeCalendarContactThumbnail> thumbnail;

    bool operator==(const NativeCalendarContactMatch& other) const
    {
        const bool sameThumbnail = thumbnail == other.thumbnail ||
                                   (thumbnail && other.thumbnail && *thumbnail == *other.thumbnail);
        return identifier == other.identifier && displayName == other.displayName && sameThumbnail;
    }
};

struct NativeCalendarParticipant {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> url;
    bool isCurrentUser = false;
    NativeCalendarParticipantRole role = NativeCalendarParticipantRole::unknown;
    NativeCalendarParticipantType type = NativeCalendarParticipantType::unknown;
    NativeCalendarParticipantStatus status = NativeCalendarParticipantStatus::unknown;
    bool isOrganizer = false;
    // The only contact-derived field; redaction clears it.
    std::optional<NativeCalendarContactMatch> contact;

    // The contact's display name when there is one, else the calendar's own name.
    std::optional<std::string> shownName() const;

    bool operator==(const NativeCalendarParticipant&) const = default;
};

struct NativeCalendarDescriptor {
    std::string id;
    std::string title;
    std::optional<std::string> colorHex;
    std::string type = "unknown";
    std::string sourceID;
    std::string sourceTitle;
    std::string sourceType = "unknown";
    bool isSubscribed = false;
    bool isImmutable = false;

    bool operator==(const NativeCalendarDescriptor&) const = default;
};

struct NativeCalendarLocation {
    std::optional<std::string> title;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> radius;

    bool operator==(const NativeCalendarLocation&) const = default;
};

struct NativeCalendarEventMetadata {
    std::string calendarItemIdentifier;
    std::optional<std::string> externalIdentifier;
    NativeCalendarDescriptor calendar;
    std::optional<std::string> timeZoneIdentifier;
    std::optional<std::string> location;
    std::optional<NativeCalendarLocation> structuredLocation;
    std::optional<std::string> eventURL;
    std::optional<std::string> notes;
    std::optional<Date> creationDate;
    std::optional<Date> lastModifiedDate;
    std::optional<Date> occurrenceDate;
    bool isDetached = false;
    bool hasRecurrenceRules = false;
    NativeCalendarEventStatus status = NativeCalendarEventStatus::none;
    NativeCalendarEventAvailability availability = NativeCalendarEventAvailability::notSupported;
    std::optional<NativeCalendarParticipant> organizer;
    std::vector<NativeCalendarParticipant> attendees;

    // The organizer, when there is one, then every attendee in order; nothing merged.
    std::vector<NativeCalendarParticipant> orderedParticipants() const;
    // The people to show: not the user, persons only, one per e-mail address, URL or name.
    std::vector<NativeCalendarParticipant> displayParticipants() const;
    // The names offered as speakers: people who did not decline, one per name (case and accents
    // folded), never an address.
    std::vector<std::string> humanSpeakerCandidateNames() const;

    bool operator==(const NativeCalendarEventMetadata&) const = default;
};

// The locale-independent Unicode lower-case form of a UTF-8 text.
std::string lowercased(const std::string& text);

// What decides whether one participant may be a speaker.
namespace CalendarSpeakerEligibility {

struct Candidate {
    std::optional<std::string> name;
    bool isCurrentUser = false;
    bool isPerson = false;
    bool hasDeclined = false;
    bool isNonParticipant = false;
};

Candidate candidateOf(const NativeCalendarParticipant& participant);

// The key under which two names count as the same speaker: case and diacritics folded.
std::string nameKey(const std::string& trimmedName);

// The values that may be speakers, in order, one per distinct name, each with its trimmed name.
template <class Value, class CandidateOf>
std::vector<std::pair<Value, std::string>> uniqueEligibleValues(const std::vector<Value>& values, CandidateOf&& candidate);

}  // namespace CalendarSpeakerEligibility

}  // namespace tandrel

#include "TandrelApp/Calendar/NativeCalendarModelsEligibility.inl"
