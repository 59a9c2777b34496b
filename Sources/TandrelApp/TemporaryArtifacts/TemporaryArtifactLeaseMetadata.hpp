#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The content of a session's ".lease.json": who created the session and when. A value.
struct TemporaryArtifactLeaseMetadata {
    static constexpr const char* kFileName = ".lease.json";
    // Held locked beside it for as long as the session lives.
    static constexpr const char* kLockFileName = ".lease.lock";

    std::int64_t schemaVersion = 1;
    std::string bundleIdentifier;
    std::string supportDirectoryName;
    std::string sessionID;          // canonical upper-case UUID, the session folder's name
    double createdAtMilliseconds;   // since 1970; may carry a fraction

    bool operator==(const TemporaryArtifactLeaseMetadata&) const = default;

    // Compact JSON.
    std::string encoded() const;
    // Keys in any order, unknown keys ignored; a missing key or a value of the wrong type gives nothing.
    static std::optional<TemporaryArtifactLeaseMetadata> decoded(std::string_view json);
};

}  // namespace tandrel
