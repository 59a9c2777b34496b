#include "TandrelApp/Configuration/MeetingMode.hpp"

#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

MeetingMode::MeetingMode() : id(newUUIDText()) {}

std::optional<MeetingMode> MeetingMode::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    MeetingMode mode;
    assignJSONMember(mode.id, value, "id");
    assignJSONMember(mode.name, value, "name");
    assignJSONMember(mode.isEnabled, value, "is_enabled");
    assignJSONMember(mode.templateID, value, "template_id");
    mode.transcriptionBackend = decodeJSONMember<std::string>(value, "transcription_backend");
    mode.transcriptionModel = decodeJSONMember<std::string>(value, "transcription_model");
    mode.summaryBackend = decodeJSONMember<std::string>(value, "summary_backend");
    assignJSONMember(mode.titleKeywords, value, "title_keywords");
    assignJSONMember(mode.urlKeywords, value, "url_keywords");
    assignJSONMember(mode.appBundleIDs, value, "app_bundle_ids");
    assignJSONMember(mode.priority, value, "priority");
    return mode;
}

Json MeetingMode::toJSON() const {
    Json object = {
        {"id", id},
        {"name", name},
        {"is_enabled", isEnabled},
        {"template_id", templateID},
        {"title_keywords", titleKeywords},
        {"url_keywords", urlKeywords},
        {"app_bundle_ids", appBundleIDs},
        {"priority", priority},
    };
    if (transcriptionBackend) {
        object["transcription_backend"] = *transcriptionBackend;
    }
    if (transcriptionModel) {
        object["transcription_model"] = *transcriptionModel;
    }
    if (summaryBackend) {
        object["summary_backend"] = *summaryBackend;
    }
    return object;
}

}  // namespace tandrel
