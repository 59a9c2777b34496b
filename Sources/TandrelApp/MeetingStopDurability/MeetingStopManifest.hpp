#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One medium of a stop-job manifest: where the file is, where it will be promoted and what is
// known of it so far (identity from the start, size once synchronised, digest once hashed).
struct MeetingStopManifestMedia {
    std::string role;
    std::string sourcePath;
    std::string targetPath;
    std::optional<std::int64_t> byteCount;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> sourceDevice;
    std::optional<std::uint64_t> sourceInode;
    bool operator==(const MeetingStopManifestMedia&) const = default;
};

// The payload of one stop-job manifest file ("stop-job-<state>.json"). Times are whole
// milliseconds since 1970; path lists are sorted and hold each path once.
struct MeetingStopManifest {
    std::int64_t schemaVersion = 1;
    std::string state;
    std::string jobID;
    std::string sessionID;
    std::int64_t meetingID = 0;
    std::string savePolicy;
    std::int64_t meetingStartMilliseconds = 0;
    std::optional<std::int64_t> endedAtMilliseconds;
    std::int64_t recordedAtMilliseconds = 0;
    std::optional<std::int64_t> lastMicChunkStartSample;
    std::optional<std::int64_t> lastMicChunkSampleCount;
    std::optional<std::int64_t> lastSystemChunkStartSample;
    std::optional<std::int64_t> lastSystemChunkSampleCount;
    std::vector<MeetingStopManifestMedia> media;
    std::vector<std::string> protectedPaths;
    std::vector<std::string> retiredArmedPaths;
    std::optional<std::string> transcriptionBackend;
    std::optional<std::string> transcriptionModel;
    std::optional<std::string> transcriptionLanguage;
    bool operator==(const MeetingStopManifest&) const = default;
};

// What a manifest file holds: the payload and the SHA-256 of its canonical encoding.
struct MeetingStopManifestEnvelope {
    MeetingStopManifest payload;
    std::string payloadSHA256;
    bool operator==(const MeetingStopManifestEnvelope&) const = default;
};

// The one encoder and decoder of manifest bytes; writer and reader must share it, since the
// reader re-encodes the payload to check its hash.
struct MeetingStopManifestCoding {
    MeetingStopManifestCoding() = delete;

    // Sorted keys, no white space, absent optionals omitted, "/" written as "\/".
    static std::string encodePayload(const MeetingStopManifest& manifest);
    // The file content: the envelope of `manifest` with the hash of its encoding.
    static std::string encodeFile(const MeetingStopManifest& manifest);
    // Decodes a file's envelope; throws nlohmann::json::exception for text that is not JSON, a
    // missing or mistyped member, or an integer outside its type. Does not check the hash.
    static MeetingStopManifestEnvelope decodeFile(const std::string& bytes);
};

}  // namespace tandrel
