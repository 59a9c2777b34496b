#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TandrelApp/Configuration/EgressDataClass.hpp"
#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// The identity of a cloud destination a consent is bound to. Plain value; any thread.
struct EgressDestinationFingerprint {
    std::int64_t schemaVersion = 1;
    std::string providerID;
    std::string endpoint;
    std::string wireFormat;

    static constexpr std::int64_t currentSchemaVersion = 1;

    bool operator==(const EgressDestinationFingerprint&) const = default;

    // The one text a consent binds an endpoint URL to: "scheme://host:port/path[?query]" with the
    // scheme and host lowercased, the scheme's default port made explicit, "/" for an empty path,
    // and the path and query percent-encoded (escapes kept with upper-case digits, everything
    // outside the URL characters encoded). Absent when the text is not an http(s) URL with a
    // host, carries a user, a password or a fragment, or is plain http to a host other than
    // "localhost", "127.0.0.1" or "::1" (an IPv6 host keeps its brackets).
    static std::optional<std::string> canonicalEndpoint(std::string_view url);

    // Current schema, lowercase provider and wire format without white space, and an endpoint
    // that is already in its canonical form. Only such a fingerprint can match a consent.
    bool isWellFormedAndCurrent() const;

    // The object {"schemaVersion", "providerID", "endpoint", "wireFormat"}, all required.
    static std::optional<EgressDestinationFingerprint> fromJSON(const Json& value);
    Json toJSON() const;
};

// A stored consent grant: these kinds of data may go to that destination. The settings hold it as
// the object {"schemaVersion", "grantID", "destination", "dataClasses"}; anything unreadable in it
// makes the whole consent absent, so a damaged grant never authorises. Plain value; any thread.
struct EgressConsentRecord {
    std::int64_t schemaVersion = 1;
    std::string grantID;  // canonical upper-case UUID text
    EgressDestinationFingerprint destination;
    std::set<EgressDataClass> dataClasses;

    static constexpr std::int64_t currentSchemaVersion = 1;

    bool operator==(const EgressConsentRecord&) const = default;

    // True only for a current record whose destination and `destination` are both well formed
    // and current and equal field by field, and whose grant holds every class in `dataClasses`.
    // Never fails.
    bool authorizes(const std::set<EgressDataClass>& requested, const EgressDestinationFingerprint& destination) const;

    static std::optional<EgressConsentRecord> fromJSON(const Json& value);
    // The data classes are written as an array in their declaration order.
    Json toJSON() const;
};

}  // namespace tandrel
