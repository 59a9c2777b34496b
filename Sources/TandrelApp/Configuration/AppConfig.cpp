#include "TandrelApp/Configuration/AppConfig.hpp"

#include "TandrelApp/Configuration/AppConfigCodingKeys.hpp"
#include "TandrelApp/Configuration/CocoaError.hpp"
#include "TandrelApp/Configuration/PrettyJSONWriter.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace keys = AppConfigCodingKeys;

const std::string_view AppConfig::defaultPostProcessorSystemPrompt =
    "Clean up speech-to-text transcription. Only make changes when there is a clear error. If the text is "
    "already correct, output it exactly as-is.\n\nYou may: fix obvious misspellings, remove filler words (um, "
    "uh, like), apply 'scratch that' deletions, and format numbered or bullet lists when dictated.\n\nDo not: "
    "paraphrase, reword, add words, remove meaningful words, change the meaning in any way, wrap the output in "
    "markdown, code fences, tags, labels, or commentary, or repeat the output more than once. Preserve the "
    "speaker's original phrasing.";

std::vector<CustomWord> AppConfig::defaultCustomWords() {
    return {CustomWord{newUUIDText(), "vell oro", "Velloro", CustomWord::defaultMatchingThreshold}};
}

const std::set<std::string_view>& AppConfig::protectedCredentialCodingKeys() {
    static const std::set<std::string_view> protectedKeys = {keys::localAPIToken, keys::openAIAPIKey,
                                                             keys::openRouterAPIKey, keys::customLLMAPIKey};
    return protectedKeys;
}

const std::vector<AppConfig::SchemaMigration>& AppConfig::schemaMigrations() {
    static const std::vector<SchemaMigration> migrations = {
        {"rename show_meeting_detection_notification -> show_scheduled_meeting_notifications",
         [](Json& object) {
             const auto old = object.find(keys::showMeetingDetectionNotification);
             if (!object.contains(keys::showScheduledMeetingNotifications) && old != object.end()) {
                 object[std::string(keys::showScheduledMeetingNotifications)] = *old;
             }
         }},
        {"require explicit consent for cross-meeting speaker recognition",
         [](Json& object) { object[std::string(keys::speakerIdentificationEnabled)] = false; }},
        {"require destination-bound consent for remote context egress",
         [](Json& object) {
             const auto policy = object.find(keys::meetingAutoNotesPolicy);
             if (policy != object.end() && policy->is_string() && policy->get_ref<const std::string&>() == "always") {
                 *policy = "local_only";
             }
             object[std::string(keys::enableComputerUseHotkey)] = false;
             object[std::string(keys::enableComputerUsePlanner)] = false;
             object.erase(std::string(keys::meetingTranscriptEgressConsent));
             object.erase(std::string(keys::meetingVisualContextEgressConsent));
             object.erase(std::string(keys::computerUseEgressConsent));
         }},
    };
    return migrations;
}

void AppConfig::migrateRaw(Json& object) {
    if (!object.is_object()) {
        return;
    }
    std::int64_t version = 0;
    if (const auto stored = decodeJSONMember<std::int64_t>(object, keys::configSchemaVersion); stored && *stored >= 1) {
        version = *stored;
    }
    if (version >= currentSchemaVersion) {
        return;
    }
    const auto& migrations = schemaMigrations();
    for (auto step = static_cast<std::size_t>(version); step < migrations.size(); ++step) {
        migrations[step].apply(object);
    }
    object[std::string(keys::configSchemaVersion)] = currentSchemaVersion;
}

std::string AppConfig::redactedPersistenceData(std::string_view encoded) {
    Json object = Json::parse(encoded, nullptr, false);
    if (object.is_discarded()) {
        throw CocoaError::coderReadCorrupt();
    }
    if (!object.is_object()) {
        throw CocoaError::coderInvalidValue();
    }
    for (const std::string_view key : protectedCredentialCodingKeys()) {
        object.erase(std::string(key));
    }
    return prettyPrintedSortedJSON(object);
}

std::string encodedAppConfig(const AppConfig& config) { return prettyPrintedSortedJSON(config.toJSON()); }

}  // namespace tandrel
