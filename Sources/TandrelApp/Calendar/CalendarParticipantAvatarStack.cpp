#include "TandrelApp/Calendar/CalendarParticipantAvatarStack.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tandrel {

namespace {

const char* responseLabel(MeetingCalendarParticipantStatus status)
{
    switch (status) {
    case MeetingCalendarParticipantStatus::unknown:
        return "response unknown";
    case MeetingCalendarParticipantStatus::pending:
        return "awaiting response";
    case MeetingCalendarParticipantStatus::accepted:
        return "accepted";
    case MeetingCalendarParticipantStatus::declined:
        return "declined";
    case MeetingCalendarParticipantStatus::tentative:
        return "tentative";
    case MeetingCalendarParticipantStatus::delegated:
        return "delegated";
    case MeetingCalendarParticipantStatus::completed:
        return "completed";
    case MeetingCalendarParticipantStatus::inProcess:
        return "in progress";
    }
    return "response unknown";
}

// The first user-perceived character, upper-cased.
std::string initialOf(const std::optional<std::string>& name)
{
    if (!name || name->empty()) {
        return "?";
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(*name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 1;
    if (U_SUCCESS(status)) {
        characters->setText(text);
        characters->first();
        end = characters->next();
    }
    icu::UnicodeString first = text.tempSubString(0, end);
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    return out;
}

}  // namespace

CalendarParticipantAvatarStack::CalendarParticipantAvatarStack(const std::vector<MeetingCalendarParticipantSnapshot>& persistedParticipants,
                                                               std::size_t maximumVisible)
    : maximumVisible_(maximumVisible)
{
    for (const MeetingCalendarParticipantSnapshot& participant : persistedParticipants) {
        participants_.push_back({participant.displayName, participant.status == MeetingCalendarParticipantStatus::declined,
                                 responseLabel(participant.status)});
    }
}

std::vector<CalendarParticipantAvatarStack::Avatar> CalendarParticipantAvatarStack::avatars() const
{
    const std::size_t visible = std::min(maximumVisible_, participants_.size());
    std::vector<Avatar> avatars;
    for (std::size_t i = 0; i < visible; ++i) {
        avatars.push_back({initialOf(participants_[i].displayName), participants_[i].isDeclined, i % 5, visible - i});
    }
    return avatars;
}

std::optional<std::string> CalendarParticipantAvatarStack::overflowText() const
{
    if (participants_.size() <= maximumVisible_) {
        return std::nullopt;
    }
    return "+" + std::to_string(participants_.size() - maximumVisible_);
}

std::string CalendarParticipantAvatarStack::description() const
{
    std::string text;
    for (const Presentation& participant : participants_) {
        if (!text.empty()) {
            text += ", ";
        }
        text += participant.displayName.value_or("Unknown invitee") + ", " + participant.responseLabel;
    }
    return text;
}

}  // namespace tandrel
