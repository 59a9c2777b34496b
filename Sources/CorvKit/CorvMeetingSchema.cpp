#include "CorvKit/CorvMeetingSchema.hpp"

namespace tandrel {

namespace {

struct MeetingPropertySpec {
    std::string_view rawText;
    std::string_view displayName;
    std::optional<std::string_view> kind;
    std::optional<std::string_view> formatType;
};

const MeetingPropertySpec& meetingPropertySpec(CorvMeetingSchema::PropertyKey key) {
    static const std::array<MeetingPropertySpec, 8> specs{{
        {"startedAt", "Started at", std::nullopt, "datetime"},
        {"endedAt", "Ended at", std::nullopt, "datetime"},
        {"status", "Status", std::nullopt, "select"},
        {"source", "Source", std::nullopt, "select"},
        {"durationSeconds", "Duration (s)", "number", std::nullopt},
        {"wordCount", "Word count", "number", std::nullopt},
        {"calendarEventKey", "Calendar event", "string", std::nullopt},
        {"externalId", "External id", "string", std::nullopt},
    }};
    return specs[static_cast<std::size_t>(key)];
}

}  // namespace

CorvTypeCreateRequest CorvMeetingSchema::typeCreateRequest() {
    CorvTypeCreateRequest request;
    request.xKey = std::string(typeXKey);
    request.name = std::string(typeName);
    request.description = "A recorded Velloro meeting (projected; SQLite stays authoritative).";
    return request;
}

std::string_view CorvMeetingSchema::rawText(PropertyKey key) { return meetingPropertySpec(key).rawText; }

std::optional<CorvMeetingSchema::PropertyKey> CorvMeetingSchema::propertyKey(std::string_view text) {
    for (const PropertyKey key : allPropertyKeys) {
        if (rawText(key) == text) {
            return key;
        }
    }
    return std::nullopt;
}

CorvMeetingSchema::BootstrapPlan CorvMeetingSchema::reconcile(const std::vector<CorvTypeInfo>& existingTypes,
                                                              const std::vector<CorvPropertyDef>& existingProperties) {
    BootstrapPlan plan;
    for (const auto& property : existingProperties) {
        if (property.xKey && property.id) {
            plan.propertyIdsByKey[*property.xKey] = *property.id;
        }
    }
    for (const auto& type : existingTypes) {
        if (type.xKey == typeXKey) {
            plan.needsType = false;
            plan.existingTypeId = type.id;
            break;
        }
    }
    for (const PropertyKey key : allPropertyKeys) {
        if (plan.needsType || !plan.propertyIdsByKey.contains(std::string(rawText(key)))) {
            plan.missingProperties.push_back(key);
        }
    }
    return plan;
}

CorvPropertyCreateRequest CorvMeetingSchema::creationRequest(PropertyKey key) {
    const MeetingPropertySpec& spec = meetingPropertySpec(key);
    CorvPropertyCreateRequest request;
    request.name = std::string(spec.displayName);
    request.xKey = std::string(spec.rawText);
    if (spec.kind) {
        request.kind = std::string(*spec.kind);
    }
    if (spec.formatType) {
        CorvPropertyFormat format;
        format.type = std::string(*spec.formatType);
        if (key == PropertyKey::status) {
            static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> options{{
                {"recording", "Recording"}, {"processing", "Processing"}, {"completed", "Completed"}, {"note_only", "Note only"}, {"failed", "Failed"}}};
            std::map<std::string, CorvPropertyOption> byKey;
            for (std::size_t index = 0; index < options.size(); ++index) {
                CorvPropertyOption option;
                option.name = std::string(options[index].second);
                option.pos = "a" + std::to_string(index);
                byKey.emplace(std::string(options[index].first), std::move(option));
            }
            format.options = std::move(byKey);
        }
        request.format = std::move(format);
    }
    if (key == PropertyKey::externalId) {
        request.meta = CorvStringMap{{"index", "none"}};
    }
    return request;
}

CorvQueryRequest CorvMeetingSchema::externalIdQuery(const std::string& meetingTypeId, const std::string& externalIdPropId,
                                                    const std::string& externalId) {
    CorvQueryRequest request;
    request.filter = CorvJSONValue::Object{{"corv.type", CorvJSONValue(meetingTypeId)}, {meetingTypeId + "." + externalIdPropId, CorvJSONValue(externalId)}};
    request.limit = 1;
    return request;
}

}  // namespace tandrel
