#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteRecoveryRecord.hpp"

#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>

#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace {

void appendBigEndian(std::uint64_t value, std::string& payload) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        payload.push_back(static_cast<char>(value >> shift));
    }
}

Date dateFromMilliseconds(double milliseconds) { return dateFromSecondsSince1970(milliseconds / 1000.0); }

}  // namespace

void PendingVoiceNoteRecoveryRecord::appendString(std::string_view text, std::string& payload) {
    appendBigEndian(text.size(), payload);
    payload.append(text);
}

std::optional<std::string> PendingVoiceNoteRecoveryRecord::payloadDigest(std::string_view recoveryKey, std::string_view transcript,
                                                                         double durationSeconds, Date startedAt, Date endedAt) {
    const auto started = VoiceNoteStorageDate::milliseconds(startedAt);
    const auto ended = VoiceNoteStorageDate::milliseconds(endedAt);
    if (!started || !ended) {
        return std::nullopt;
    }
    std::string payload;
    appendBigEndian(1, payload);
    appendString(recoveryKey, payload);
    appendString(transcript, payload);
    appendBigEndian(std::bit_cast<std::uint64_t>(durationSeconds), payload);
    appendBigEndian(static_cast<std::uint64_t>(*started), payload);
    appendBigEndian(static_cast<std::uint64_t>(*ended), payload);
    return SHA256Digest::hex(payload);
}

Date PendingVoiceNoteRecoveryRecord::millisecondPrecision(Date date) { return VoiceNoteStorageDate::normalized(date).value_or(date); }

void PendingVoiceNoteRecoveryRecord::validate() const {
    const bool valid = schemaVersion == 1 && canonicalUUIDText(recoveryKey).has_value() && !transcript.empty() && durationSeconds >= 0 &&
                       std::isfinite(durationSeconds) && endedAt >= startedAt &&
                       VoiceNoteStorageDate::milliseconds(startedAt) && VoiceNoteStorageDate::milliseconds(endedAt) &&
                       payloadDigest(recoveryKey, transcript, durationSeconds, startedAt, endedAt) == payloadSHA256;
    if (!valid) {
        throw VoiceNoteRecoveryStoreError(VoiceNoteRecoveryStoreError::Case::invalidRecord);
    }
}

std::string PendingVoiceNoteRecoveryRecord::encoded() const {
    const auto milliseconds = [](Date date) { return VoiceNoteStorageDate::milliseconds(date).value_or(0); };
    const nlohmann::json object = {
        {"schemaVersion", schemaVersion},          {"recoveryKey", recoveryKey},
        {"payloadSHA256", payloadSHA256},          {"transcript", transcript},
        {"durationSeconds", durationSeconds},      {"startedAt", milliseconds(startedAt)},
        {"endedAt", milliseconds(endedAt)},
    };
    return object.dump();
}

PendingVoiceNoteRecoveryRecord PendingVoiceNoteRecoveryRecord::decoded(std::string_view json) {
    const nlohmann::json object = nlohmann::json::parse(json);
    return PendingVoiceNoteRecoveryRecord{
        object.at("schemaVersion").get<std::int64_t>(),
        object.at("recoveryKey").get<std::string>(),
        object.at("payloadSHA256").get<std::string>(),
        object.at("transcript").get<std::string>(),
        object.at("durationSeconds").get<double>(),
        dateFromMilliseconds(object.at("startedAt").get<double>()),
        dateFromMilliseconds(object.at("endedAt").get<double>()),
    };
}

}  // namespace tandrel
