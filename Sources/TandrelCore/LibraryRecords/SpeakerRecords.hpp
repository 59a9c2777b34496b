#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// The library's records of who spoke in each meeting and of the voice profiles that recognise people
// across meetings. Embeddings are `SpeakerEmbeddingCodec` text.

// One voice profile. The owner's has the id "owner", others a fresh UUID. The store assigns
// `aliasOrdinal` (unique, never reused, absent for the owner) and ignores it in records it writes.
struct SpeakerProfileRecord {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    std::string embeddingBase64;
    std::int32_t embeddingDim;
    double durationSeconds;
    std::int32_t updateCount;
    // "auto", "owner" or "manual".
    std::string source;
    std::string createdAt;  // datetime('now') form
    std::string updatedAt;
    std::optional<std::int64_t> aliasOrdinal;

    bool operator==(const SpeakerProfileRecord&) const = default;
};

// One diarization cluster of one meeting.
struct MeetingSpeakerRecord {
    std::int64_t meetingID;
    std::string clusterKey;
    std::string displayLabel;
    std::optional<std::string> profileID;
    std::optional<double> similarity;
    double speechSeconds;
    std::optional<std::string> embeddingBase64;
    std::optional<std::string> suggestedName;
    std::optional<std::string> suggestionSource;

    bool operator==(const MeetingSpeakerRecord&) const = default;
};

// One observation of the meeting application's active-speaker indicator.
struct ActiveSpeakerEventRecord {
    std::int64_t meetingID;
    std::int32_t eventIndex;
    double timestampSeconds;
    std::string name;

    bool operator==(const ActiveSpeakerEventRecord&) const = default;
};

// The voice sample clip of a profile (at most one per profile).
struct SpeakerSampleRecord {
    std::string profileID;
    std::string audioPath;
    std::optional<std::int64_t> sourceMeetingID;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    double seconds;
    std::string createdAt;

    bool operator==(const SpeakerSampleRecord&) const = default;
};

// A meeting in which a profile spoke, with that meeting's audio paths.
struct SpeakerMeetingAudioLink {
    std::int64_t meetingID;
    std::string clusterKey;
    double speechSeconds;
    std::optional<std::string> micAudioPath;
    std::optional<std::string> systemAudioPath;
    std::optional<std::string> savedRecordingPath;

    bool operator==(const SpeakerMeetingAudioLink&) const = default;
};

// A profile as the saved voice profiles list shows it, without its embedding.
struct SpeakerProfileSummary {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    double durationSeconds;
    std::int32_t updateCount;
    std::string source;
    std::string updatedAt;
    std::optional<std::int64_t> aliasOrdinal;

    bool operator==(const SpeakerProfileSummary&) const = default;
};

// One meeting of a person in the people view.
struct SpeakerPersonMeetingSummary {
    std::int64_t id;
    std::string title;
    std::string startTime;
    double durationSeconds;
    std::string templateName;
    MeetingSource source;
    bool hasRecording;
    double speechSeconds;

    bool operator==(const SpeakerPersonMeetingSummary&) const = default;
};

// One person of the people view.
struct SpeakerPersonSummary {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    bool hasName;
    std::optional<std::string> placeholderLabel;
    std::int64_t meetingCount;
    double speechSeconds;
    std::optional<std::string> lastSeenAt;
    bool hasSample;
    std::vector<SpeakerPersonMeetingSummary> meetings;

    bool operator==(const SpeakerPersonSummary&) const = default;
};

// What a transcript view needs of a meeting speaker.
struct MeetingSpeakerDisplaySummary {
    std::string clusterKey;
    std::string displayLabel;
    std::optional<std::string> suggestedName;
    std::optional<std::string> suggestionSource;

    bool operator==(const MeetingSpeakerDisplaySummary&) const = default;
};

// JSON forms keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerProfileRecord& record);
nlohmann::ordered_json toJSON(const MeetingSpeakerRecord& record);
nlohmann::ordered_json toJSON(const ActiveSpeakerEventRecord& record);
nlohmann::ordered_json toJSON(const SpeakerSampleRecord& record);
nlohmann::ordered_json toJSON(const SpeakerProfileSummary& summary);
nlohmann::ordered_json toJSON(const SpeakerPersonMeetingSummary& summary);
nlohmann::ordered_json toJSON(const SpeakerPersonSummary& summary);
nlohmann::ordered_json toJSON(const MeetingSpeakerDisplaySummary& summary);
SpeakerProfileRecord speakerProfileRecordFromJSON(const nlohmann::json& json);
MeetingSpeakerRecord meetingSpeakerRecordFromJSON(const nlohmann::json& json);
ActiveSpeakerEventRecord activeSpeakerEventRecordFromJSON(const nlohmann::json& json);
SpeakerSampleRecord speakerSampleRecordFromJSON(const nlohmann::json& json);
SpeakerProfileSummary speakerProfileSummaryFromJSON(const nlohmann::json& json);
SpeakerPersonMeetingSummary speakerPersonMeetingSummaryFromJSON(const nlohmann::json& json);
SpeakerPersonSummary speakerPersonSummaryFromJSON(const nlohmann::json& json);
MeetingSpeakerDisplaySummary meetingSpeakerDisplaySummaryFromJSON(const nlohmann::json& json);

}  // namespace tandrel
