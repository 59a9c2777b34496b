#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingSource.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// One completed meeting of another installation's library, as read for an import.
// `savedRecordingPath` is the recording's path in the source installation: outside input, which
// the importer must confine before it reads the file.
struct MeetingLibraryImportCandidate {
    std::int64_t sourceMeetingID;
    std::string title;
    std::optional<std::string> calendarEventID;
    std::string startTime;
    std::optional<std::string> endTime;
    std::optional<double> durationSeconds;
    std::string createdAt;
    std::string rawTranscript;
    std::string formattedNotes;
    std::string manualNotes;
    std::optional<std::string> selectedTemplateID;
    std::optional<std::string> selectedTemplateName;
    std::optional<MeetingTemplateKind> selectedTemplateKind;
    std::optional<std::string> selectedTemplatePrompt;
    MeetingSource source;
    std::optional<std::string> cleanedTranscript;
    std::optional<std::string> savedRecordingPath;
    std::optional<MeetingCalendarContextSnapshot> calendarContext;

    bool operator==(const MeetingLibraryImportCandidate&) const = default;
};

// Which source meeting, from which installation, with which content (a SHA-256 the importer
// computes; the store only checks its form).
struct MeetingLibraryImportIdentity {
    std::string sourceInstanceID;
    std::int64_t sourceMeetingID;
    std::string payloadSHA256;

    bool operator==(const MeetingLibraryImportIdentity&) const = default;
};

enum class MeetingLibraryImportReceiptOutcome {
    // Never to be copied; no destination meeting.
    baseline,
    // Copied into the destination meeting.
    imported,
    // Not copied: the destination meeting already had its calendar event.
    deduplicated,
};

template <>
struct RawValueCases<MeetingLibraryImportReceiptOutcome> {
    using E = MeetingLibraryImportReceiptOutcome;
    static constexpr std::array<std::pair<E, std::string_view>, 3> table{{
        {E::baseline, "baseline"}, {E::imported, "imported"}, {E::deduplicated, "deduplicated"},
    }};
};

template <>
constexpr std::optional<MeetingLibraryImportReceiptOutcome> fromRawValue<MeetingLibraryImportReceiptOutcome>(
    std::string_view raw) {
    return caseWithRawValue<MeetingLibraryImportReceiptOutcome>(raw);
}

// What the destination remembers of one source meeting; the first receipt decides for ever.
struct MeetingLibraryImportReceipt {
    MeetingLibraryImportIdentity identity;
    MeetingLibraryImportReceiptOutcome outcome;
    std::optional<std::int64_t> destinationMeetingID;  // absent for a baseline

    bool operator==(const MeetingLibraryImportReceipt&) const = default;
};

// The outcome of committing one candidate.
struct MeetingLibraryImportResult {
    // A new destination meeting was stored.
    struct Imported {
        std::int64_t meetingID;
        bool operator==(const Imported&) const = default;
    };
    // Nothing was copied: this destination meeting has the candidate's calendar event.
    struct Deduplicated {
        std::int64_t meetingID;
        bool operator==(const Deduplicated&) const = default;
    };
    // The source meeting had a receipt already; nothing was written.
    struct AlreadyProcessed {
        MeetingLibraryImportReceipt receipt;
        bool operator==(const AlreadyProcessed&) const = default;
    };

    std::variant<Imported, Deduplicated, AlreadyProcessed> value;
    bool operator==(const MeetingLibraryImportResult&) const = default;
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::MeetingLibraryImportIdentity> {
    std::size_t operator()(const tandrel::MeetingLibraryImportIdentity& identity) const noexcept {
        const std::size_t instance = std::hash<std::string>{}(identity.sourceInstanceID);
        const std::size_t meeting = std::hash<std::int64_t>{}(identity.sourceMeetingID);
        const std::size_t digest = std::hash<std::string>{}(identity.payloadSHA256);
        return instance ^ (meeting + 0x9e3779b97f4a7c15ULL + (instance << 6) + (instance >> 2)) ^ (digest << 1);
    }
};
