#include "TandrelApp/MeetingRecording/MeetingStartAdmission.hpp"

#include <algorithm>
#include <cctype>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

std::optional<std::string> calendarOccurrenceRecordingRefusal(const std::optional<MeetingRecord>& earlierMeeting) {
    if (!earlierMeeting) {
        return std::nullopt;
    }
    switch (earlierMeeting->status) {
        case MeetingStatus::recording:
        case MeetingStatus::processing:
            return "This calendar event is being recorded already. Stop that recording before starting another.";
        case MeetingStatus::completed:
            return "This calendar event was recorded already. Open its meeting in the library, or start a meeting "
                   "without the event.";
        case MeetingStatus::failed:
        case MeetingStatus::noteOnly:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> claimCalendarOccurrenceForRecording(DictationStore& store, std::string_view occurrenceKeyRaw) {
    const std::optional<MeetingRecord> earlier = store.meetingByCalendarEventID(occurrenceKeyRaw);
    if (auto refusal = calendarOccurrenceRecordingRefusal(earlier)) {
        return refusal;
    }
    if (earlier && !store.releaseMeetingCalendarOccurrence(earlier->id)) {
        // The earlier meeting changed state since the read: decide again on what it is now.
        const std::optional<MeetingRecord> current = store.meetingByCalendarEventID(occurrenceKeyRaw);
        if (!current) {
            return std::nullopt;
        }
        return calendarOccurrenceRecordingRefusal(current).value_or("This calendar event's earlier meeting changed while the recording started. Try again.");
    }
    return std::nullopt;
}

std::optional<std::string> openableMeetingJoinLink(std::string_view link) {
    constexpr std::string_view kScheme = "https://";
    if (link.size() <= kScheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(link[i])) != kScheme[i]) {
            return std::nullopt;
        }
    }
    // A blank or control character could split the link into more than one argument or
    // smuggle a second target past the check.
    if (std::any_of(link.begin(), link.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f;
        })) {
        return std::nullopt;
    }
    const std::string_view rest = link.substr(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    if (host.empty() || host.front() == ':') {
        return std::nullopt;
    }
    return std::string("https://") + std::string(rest);
}

}  // namespace tandrel
