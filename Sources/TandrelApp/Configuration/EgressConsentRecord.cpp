#include "TandrelApp/Configuration/EgressConsentRecord.hpp"

#include <algorithm>
#include <vector>

#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

std::optional<EgressDestinationFingerprint> EgressDestinationFingerprint::fromJSON(const Json& value) {
    EgressDestinationFingerprint fingerprint;
    if (!value.is_object() || !assignJSONMember(fingerprint.schemaVersion, value, "schemaVersion") ||
        !assignJSONMember(fingerprint.providerID, value, "providerID") ||
        !assignJSONMember(fingerprint.endpoint, value, "endpoint") ||
        !assignJSONMember(fingerprint.wireFormat, value, "wireFormat")) {
        return std::nullopt;
    }
    return fingerprint;
}

Json EgressDestinationFingerprint::toJSON() const {
    return {{"schemaVersion", schemaVersion}, {"providerID", providerID}, {"endpoint", endpoint}, {"wireFormat", wireFormat}};
}

std::optional<EgressConsentRecord> EgressConsentRecord::fromJSON(const Json& value) {
    EgressConsentRecord record;
    if (!value.is_object() || !assignJSONMember(record.schemaVersion, value, "schemaVersion") ||
        !assignJSONMember(record.destination, value, "destination")) {
        return std::nullopt;
    }
    const auto grantText = decodeJSONMember<std::string>(value, "grantID");
    auto grantID = grantText ? canonicalUUIDText(*grantText) : std::nullopt;
    const auto classes = decodeJSONMember<std::vector<EgressDataClass>>(value, "dataClasses");
    if (!grantID || !classes) {
        return std::nullopt;
    }
    record.grantID = std::move(*grantID);
    record.dataClasses = std::set<EgressDataClass>(classes->begin(), classes->end());
    return record;
}

Json EgressConsentRecord::toJSON() const {
    return {{"schemaVersion", schemaVersion},
            {"grantID", grantID},
            {"destination", destination.toJSON()},
            {"dataClasses", encodeJSON(std::vector<EgressDataClass>(dataClasses.begin(), dataClasses.end()))}};
}

bool EgressConsentRecord::authorizes(const std::set<EgressDataClass>& requested,
                                     const EgressDestinationFingerprint& given) const {
    if (schemaVersion != currentSchemaVersion || grantID.empty() || !destination.isWellFormedAndCurrent() ||
        !given.isWellFormedAndCurrent() || !(destination == given)) {
        return false;
    }
    return std::includes(dataClasses.begin(), dataClasses.end(), requested.begin(), requested.end());
}

}  // namespace tandrel
