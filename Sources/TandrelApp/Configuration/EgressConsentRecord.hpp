#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "TandrelApp/Configuration/EgressDataClass.hpp"
#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// The identity of a cloud destination a consent is bound to. Plain value; any thread.
struct EgressDestinationFingerprint {
    std::int64_t schemaVersion = 1;
    std::string providerID;
    std::string endpoint;
    std::string wireFormat;

    bool operator==(const EgressDestinationFingerprint&) const = default;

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

    bool operator==(const EgressConsentRecord&) const = default;

    static std::optional<EgressConsentRecord> fromJSON(const Json& value);
    // The data classes are written as an array in their declaration order.
    Json toJSON() const;
};

}  // namespace tandrel
