#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The transcript of a voice note that is not yet in the library, as "pending.json" holds it:
// compact JSON with sorted keys, times as milliseconds since 1970. It carries the SHA-256 of its
// canonical payload, so a damaged or altered record is recognised. A value; any thread.
struct PendingVoiceNoteRecoveryRecord {
    std::int64_t schemaVersion = 1;
    std::string recoveryKey;    // a UUID (either case)
    std::string payloadSHA256;  // 64 lower-case hexadecimal digits
    std::string transcript;
    double durationSeconds = 0;
    Date startedAt;
    Date endedAt;

    bool operator==(const PendingVoiceNoteRecoveryRecord&) const = default;

    // Throws VoiceNoteRecoveryStoreError(invalidRecord) unless every field is well formed and the
    // digest matches.
    void validate() const;

    // SHA-256 of: version 1 (u64 big-endian), key and transcript (each u64 big-endian byte length
    // then UTF-8), the duration's IEEE 754 bits (big-endian), both times as whole milliseconds
    // (i64 big-endian). Nothing when a time has no millisecond value.
    static std::optional<std::string> payloadDigest(std::string_view recoveryKey, std::string_view transcript,
                                                    double durationSeconds, Date startedAt, Date endedAt);
    // The time at whole milliseconds; unchanged when it has no millisecond value.
    static Date millisecondPrecision(Date date);
    static void appendString(std::string_view text, std::string& payload);

    std::string encoded() const;
    // Throws the JSON library's error for malformed JSON, a missing key or a value of the wrong type.
    static PendingVoiceNoteRecoveryRecord decoded(std::string_view json);
};

}  // namespace tandrel
