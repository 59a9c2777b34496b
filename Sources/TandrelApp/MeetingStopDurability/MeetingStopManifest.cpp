#include "TandrelApp/MeetingStopDurability/MeetingStopManifest.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"

namespace tandrel {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& key) {
    throw json::type_error::create(302, "manifest member \"" + key + "\" is missing or of the wrong type", nullptr);
}

// Integral JSON numbers within [minimum, maximum]; an integral value written as a real counts.
template <typename Integer>
Integer integer(const json& value, const std::string& key) {
    constexpr auto minimum = std::numeric_limits<Integer>::min();
    constexpr auto maximum = std::numeric_limits<Integer>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(maximum)) {
            return static_cast<Integer>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 || minimum < 0) {
            return static_cast<Integer>(number);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 and 2^64 are the first values outside the signed and unsigned ranges.
        const double limit = minimum < 0 ? 9223372036854775808.0 : 18446744073709551616.0;
        if (std::floor(number) == number && number >= static_cast<double>(minimum) && number < limit) {
            return static_cast<Integer>(number);
        }
    }
    fail(key);
}

const json* member(const json& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

template <typename Integer>
Integer requiredInteger(const json& object, const std::string& key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        fail(key);
    }
    return integer<Integer>(*value, key);
}

template <typename Integer>
std::optional<Integer> optionalInteger(const json& object, const std::string& key) {
    const json* value = member(object, key);
    return value == nullptr ? std::nullopt : std::optional<Integer>(integer<Integer>(*value, key));
}

std::string requiredText(const json& object, const std::string& key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        fail(key);
    }
    return value->get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const std::string& key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key);
    }
    return value->get<std::string>();
}

const json& requiredArray(const json& object, const std::string& key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_array()) {
        fail(key);
    }
    return *value;
}

std::vector<std::string> texts(const json& object, const std::string& key) {
    std::vector<std::string> result;
    for (const json& entry : requiredArray(object, key)) {
        if (!entry.is_string()) {
            fail(key);
        }
        result.push_back(entry.get<std::string>());
    }
    return result;
}

template <typename Value>
void put(json& object, const std::string& key, const std::optional<Value>& value) {
    if (value) {
        object[key] = *value;
    }
}

json payloadJSON(const MeetingStopManifest& manifest) {
    json object = json::object();
    object["schemaVersion"] = manifest.schemaVersion;
    object["state"] = manifest.state;
    object["jobID"] = manifest.jobID;
    object["sessionID"] = manifest.sessionID;
    object["meetingID"] = manifest.meetingID;
    object["savePolicy"] = manifest.savePolicy;
    object["meetingStartMilliseconds"] = manifest.meetingStartMilliseconds;
    put(object, "endedAtMilliseconds", manifest.endedAtMilliseconds);
    object["recordedAtMilliseconds"] = manifest.recordedAtMilliseconds;
    put(object, "lastMicChunkStartSample", manifest.lastMicChunkStartSample);
    put(object, "lastMicChunkSampleCount", manifest.lastMicChunkSampleCount);
    put(object, "lastSystemChunkStartSample", manifest.lastSystemChunkStartSample);
    put(object, "lastSystemChunkSampleCount", manifest.lastSystemChunkSampleCount);
    json media = json::array();
    for (const MeetingStopManifestMedia& entry : manifest.media) {
        json item = json::object();
        item["role"] = entry.role;
        item["sourcePath"] = entry.sourcePath;
        item["targetPath"] = entry.targetPath;
        put(item, "byteCount", entry.byteCount);
        put(item, "sha256", entry.sha256);
        put(item, "sourceDevice", entry.sourceDevice);
        put(item, "sourceInode", entry.sourceInode);
        media.push_back(std::move(item));
    }
    object["media"] = std::move(media);
    object["protectedPaths"] = manifest.protectedPaths;
    object["retiredArmedPaths"] = manifest.retiredArmedPaths;
    put(object, "transcriptionBackend", manifest.transcriptionBackend);
    put(object, "transcriptionModel", manifest.transcriptionModel);
    put(object, "transcriptionLanguage", manifest.transcriptionLanguage);
    return object;
}

MeetingStopManifest decodePayload(const json& object) {
    if (!object.is_object()) {
        fail("payload");
    }
    MeetingStopManifest manifest;
    manifest.schemaVersion = requiredInteger<std::int64_t>(object, "schemaVersion");
    manifest.state = requiredText(object, "state");
    manifest.jobID = requiredText(object, "jobID");
    manifest.sessionID = requiredText(object, "sessionID");
    manifest.meetingID = requiredInteger<std::int64_t>(object, "meetingID");
    manifest.savePolicy = requiredText(object, "savePolicy");
    manifest.meetingStartMilliseconds = requiredInteger<std::int64_t>(object, "meetingStartMilliseconds");
    manifest.endedAtMilliseconds = optionalInteger<std::int64_t>(object, "endedAtMilliseconds");
    manifest.recordedAtMilliseconds = requiredInteger<std::int64_t>(object, "recordedAtMilliseconds");
    manifest.lastMicChunkStartSample = optionalInteger<std::int64_t>(object, "lastMicChunkStartSample");
    manifest.lastMicChunkSampleCount = optionalInteger<std::int64_t>(object, "lastMicChunkSampleCount");
    manifest.lastSystemChunkStartSample = optionalInteger<std::int64_t>(object, "lastSystemChunkStartSample");
    manifest.lastSystemChunkSampleCount = optionalInteger<std::int64_t>(object, "lastSystemChunkSampleCount");
    for (const json& item : requiredArray(object, "media")) {
        if (!item.is_object()) {
            fail("media");
        }
        MeetingStopManifestMedia entry;
        entry.role = requiredText(item, "role");
        entry.sourcePath = requiredText(item, "sourcePath");
        entry.targetPath = requiredText(item, "targetPath");
        entry.byteCount = optionalInteger<std::int64_t>(item, "byteCount");
        entry.sha256 = optionalText(item, "sha256");
        entry.sourceDevice = optionalInteger<std::uint64_t>(item, "sourceDevice");
        entry.sourceInode = optionalInteger<std::uint64_t>(item, "sourceInode");
        manifest.media.push_back(std::move(entry));
    }
    manifest.protectedPaths = texts(object, "protectedPaths");
    manifest.retiredArmedPaths = texts(object, "retiredArmedPaths");
    manifest.transcriptionBackend = optionalText(object, "transcriptionBackend");
    manifest.transcriptionModel = optionalText(object, "transcriptionModel");
    manifest.transcriptionLanguage = optionalText(object, "transcriptionLanguage");
    return manifest;
}

}  // namespace

std::string MeetingStopManifestCoding::encodePayload(const MeetingStopManifest& manifest) {
    return canonicalJSON(payloadJSON(manifest));
}

std::string MeetingStopManifestCoding::encodeFile(const MeetingStopManifest& manifest) {
    // The envelope nests the payload with the same encoder, so its "payload" member is byte for
    // byte the text that was hashed.
    json envelope = json::object();
    envelope["payload"] = payloadJSON(manifest);
    envelope["payloadSHA256"] = SHA256Digest::hex(encodePayload(manifest));
    return canonicalJSON(envelope);
}

MeetingStopManifestEnvelope MeetingStopManifestCoding::decodeFile(const std::string& bytes) {
    const json document = json::parse(bytes);
    if (!document.is_object()) {
        fail("envelope");
    }
    const json* payload = member(document, "payload");
    if (payload == nullptr) {
        fail("payload");
    }
    return {decodePayload(*payload), requiredText(document, "payloadSHA256")};
}

}  // namespace tandrel
