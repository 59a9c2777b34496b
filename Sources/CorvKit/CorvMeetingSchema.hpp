#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvKit/CorvObjectModels.hpp"
#include "CorvKit/CorvTypeModels.hpp"

namespace tandrel {

// The Meeting type that every projected meeting belongs to, with its eight properties.
namespace CorvMeetingSchema {

inline constexpr std::string_view typeXKey = "meeting";
inline constexpr std::string_view typeName = "Meeting";
CorvTypeCreateRequest typeCreateRequest();

enum class PropertyKey { startedAt, endedAt, status, source, durationSeconds, wordCount, calendarEventKey, externalId };
// In the order missing properties are created.
inline constexpr std::array<PropertyKey, 8> allPropertyKeys{PropertyKey::startedAt,       PropertyKey::endedAt,   PropertyKey::status,
                                                            PropertyKey::source,          PropertyKey::durationSeconds,
                                                            PropertyKey::wordCount,       PropertyKey::calendarEventKey,
                                                            PropertyKey::externalId};
std::string_view rawText(PropertyKey key);
std::optional<PropertyKey> propertyKey(std::string_view text);

// What a space lacks of the schema (only the keys are compared).
struct BootstrapPlan {
    bool needsType = true;
    std::optional<std::string> existingTypeId;
    std::vector<PropertyKey> missingProperties;
    std::map<std::string, std::string> propertyIdsByKey;

    bool isComplete() const { return !needsType && missingProperties.empty(); }
    bool operator==(const BootstrapPlan&) const = default;
};

BootstrapPlan reconcile(const std::vector<CorvTypeInfo>& existingTypes, const std::vector<CorvPropertyDef>& existingProperties);
CorvPropertyCreateRequest creationRequest(PropertyKey key);
// The object of one meeting: of the Meeting type, with this external id; at most one.
CorvQueryRequest externalIdQuery(const std::string& meetingTypeId, const std::string& externalIdPropId, const std::string& externalId);

}  // namespace CorvMeetingSchema

}  // namespace tandrel
