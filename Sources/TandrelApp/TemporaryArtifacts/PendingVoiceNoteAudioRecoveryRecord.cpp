#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteAudioRecoveryRecord.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace {

std::string millisecondsText(Date date) { return std::to_string(VoiceNoteStorageDate::milliseconds(date).value_or(0)); }

bool isLowerHexDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

PendingVoiceNoteAudioRecoveryRecord PendingVoiceNoteAudioRecoveryRecord::make(std::string recoveryKey, PendingVoiceNoteAudioState state,
                                                                              std::string audioPath, std::uint64_t device,
                                                                              std::uint64_t inode, std::int64_t byteCount,
                                                                              std::string audioSHA256, Date startedAt, Date endedAt) {
    PendingVoiceNoteAudioRecoveryRecord record;
    record.payloadSHA256 = digest(recoveryKey, state, audioPath, device, inode, byteCount, audioSHA256, startedAt, endedAt);
    record.recoveryKey = std::move(recoveryKey);
    record.state = state;
    record.audioPath = std::move(audioPath);
    record.device = device;
    record.inode = inode;
    record.byteCount = byteCount;
    record.audioSHA256 = std::move(audioSHA256);
    record.startedAt = startedAt;
    record.endedAt = endedAt;
    return record;
}

std::string PendingVoiceNoteAudioRecoveryRecord::digest(std::string_view recoveryKey, PendingVoiceNoteAudioState state,
                                                        std::string_view audioPath, std::uint64_t device, std::uint64_t inode,
                                                        std::int64_t byteCount, std::string_view audioSHA256, Date startedAt,
                                                        Date endedAt) {
    const std::string fields[] = {"1",
                                  std::string(recoveryKey),
                                  std::string(fixedRole),
                                  std::string(rawValue(state)),
                                  std::string(audioPath),
                                  std::to_string(device),
                                  std::to_string(inode),
                                  std::to_string(byteCount),
                                  std::string(audioSHA256),
                                  millisecondsText(startedAt),
                                  millisecondsText(endedAt)};
    std::string joined;
    for (std::size_t index = 0; index < std::size(fields); ++index) {
        if (index > 0) {
            joined.push_back('\0');
        }
        joined += fields[index];
    }
    return SHA256Digest::hex(joined);
}

void PendingVoiceNoteAudioRecoveryRecord::validate() const {
    const bool hashFitsState = (state == PendingVoiceNoteAudioState::preHalt || state == PendingVoiceNoteAudioState::armed)
                                   ? audioSHA256.empty()
                                   : isLowerHexDigest(audioSHA256);
    const bool valid = hashFitsState && schemaVersion == 1 && UUID::fromCanonicalLowercaseText(recoveryKey).has_value() &&
                       role == fixedRole && !audioPath.empty() && inode != 0 && byteCount >= minimumByteCount &&
                       byteCount <= maximumByteCount && byteCount % 2 == 0 && VoiceNoteStorageDate::milliseconds(startedAt) &&
                       VoiceNoteStorageDate::milliseconds(endedAt) && endedAt >= startedAt &&
                       payloadSHA256 == digest(recoveryKey, state, audioPath, device, inode, byteCount, audioSHA256, startedAt, endedAt);
    if (!valid) {
        throw VoiceNoteRecoveryStoreError(VoiceNoteRecoveryStoreError::Case::invalidAudioRecord);
    }
}

std::string PendingVoiceNoteAudioRecoveryRecord::encoded() const {
    const auto milliseconds = [](Date date) { return VoiceNoteStorageDate::milliseconds(date).value_or(0); };
    const nlohmann::json object = {
        {"schemaVersion", schemaVersion}, {"recoveryKey", recoveryKey},       {"role", role},
        {"state", rawValue(state)},       {"audioPath", audioPath},           {"device", device},
        {"inode", inode},                 {"byteCount", byteCount},           {"audioSHA256", audioSHA256},
        {"startedAt", milliseconds(startedAt)}, {"endedAt", milliseconds(endedAt)}, {"payloadSHA256", payloadSHA256},
    };
    return object.dump();
}

PendingVoiceNoteAudioRecoveryRecord PendingVoiceNoteAudioRecoveryRecord::decoded(std::string_view json) {
    const nlohmann::json object = nlohmann::json::parse(json);
    const auto state = pendingVoiceNoteAudioStateFromRawValue(object.at("state").get<std::string>());
    if (!state) {
        throw VoiceNoteRecoveryStoreError(VoiceNoteRecoveryStoreError::Case::invalidAudioRecord);
    }
    const auto date = [&object](const char* key) { return dateFromSecondsSince1970(object.at(key).get<double>() / 1000.0); };
    PendingVoiceNoteAudioRecoveryRecord record;
    record.schemaVersion = object.at("schemaVersion").get<std::int64_t>();
    record.recoveryKey = object.at("recoveryKey").get<std::string>();
    record.role = object.at("role").get<std::string>();
    record.state = *state;
    record.audioPath = object.at("audioPath").get<std::string>();
    record.device = object.at("device").get<std::uint64_t>();
    record.inode = object.at("inode").get<std::uint64_t>();
    record.byteCount = object.at("byteCount").get<std::int64_t>();
    record.audioSHA256 = object.at("audioSHA256").get<std::string>();
    record.startedAt = date("startedAt");
    record.endedAt = date("endedAt");
    record.payloadSHA256 = object.at("payloadSHA256").get<std::string>();
    return record;
}

}  // namespace tandrel
