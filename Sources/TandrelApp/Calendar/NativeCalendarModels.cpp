#include "TandrelApp/Calendar/NativeCalendarModels.hpp"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <set>

namespace tandrel {

namespace {

// Letters without their accents: decompose, drop the combining marks, compose again.
const icu::Transliterator* accentRemover()
{
    static std::unique_ptr<icu::Transliterator> remover;
    static std::once_flag once;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        remover.reset(icu::Transliterator::createInstance("NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            remover.reset();
        }
    });
    return remover.get();
}

}  // namespace

std::string lowercased(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::optional<std::string> NativeCalendarParticipant::shownName() const
{
    if (contact && contact->displayName) {
        return contact->displayName;
    }
    return name;
}

std::vector<NativeCalendarParticipant> NativeCalendarEventMetadata::orderedParticipants() const
{
    std::vector<NativeCalendarParticipant> participants;
    participants.reserve(attendees.size() + (organizer ? 1 : 0));
    if (organizer) {
        participants.push_back(*organizer);
    }
    participants.insert(participants.end(), attendees.begin(), attendees.end());
    return participants;
}

std::vector<NativeCalendarParticipant> NativeCalendarEventMetadata::displayParticipants() const
{
    std::vector<NativeCalendarParticipant> shown;
    std::set<std::string> seen;
    for (const NativeCalendarParticipant& participant : orderedParticipants()) {
        if (participant.isCurrentUser || participant.type != NativeCalendarParticipantType::person) {
            continue;
        }
        std::string key;
        if (participant.email) {
            key = lowercased(*participant.email);
        } else if (participant.url) {
            key = lowercased(*participant.url);
        } else {
            const std::optional<std::string> name = participant.shownName();
            key = name ? lowercased(trimmedWhitespace(*name)) : std::string();
            if (key.empty()) {
                continue;
            }
        }
        if (seen.insert(key).second) {
            shown.push_back(participant);
        }
    }
    return shown;
}

std::vector<std::string> NativeCalendarEventMetadata::humanSpeakerCandidateNames() const
{
    std::vector<std::string> names;
    for (auto& [participant, name] :
         CalendarSpeakerEligibility::uniqueEligibleValues(orderedParticipants(), CalendarSpeakerEligibility::candidateOf)) {
        names.push_back(std::move(name));
    }
    return names;
}

namespace CalendarSpeakerEligibility {

Candidate candidateOf(const NativeCalendarParticipant& participant)
{
    Candidate candidate;
    if (const std::optional<std::string> name = participant.shownName()) {
        std::string trimmed = trimmedWhitespace(*name);
        if (!trimmed.empty()) {
            candidate.name = std::move(trimmed);
        }
    }
    candidate.isCurrentUser = participant.isCurrentUser;
    candidate.isPerson = participant.type == NativeCalendarParticipantType::person;
    candidate.hasDeclined = participant.status == NativeCalendarParticipantStatus::declined;
    candidate.isNonParticipant = participant.role == NativeCalendarParticipantRole::nonParticipant;
    return candidate;
}

std::string nameKey(const std::string& trimmedName)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(trimmedName);
    text.foldCase();
    if (const icu::Transliterator* remover = accentRemover()) {
        remover->transliterate(text);
    }
    text.toLower(icu::Locale("en_US_POSIX"));
    std::string key;
    text.toUTF8String(key);
    return key;
}

}  // namespace CalendarSpeakerEligibility

}  // namespace tandrel
