// config.json as the settings store reads it: migrated, then decoded key by key. A decoded
// configuration encodes to a form that decodes to the same configuration.
#include <cstdint>
#include <string>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/CocoaError.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const Json object = Json::parse(ConfigStore::migrated(fuzz::textOf(data, size)), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return 0;
    }
    const Json encoded = AppConfig::fromJSON(object).toJSON();
    fuzz::require(AppConfig::fromJSON(encoded).toJSON() == encoded, "an encoded configuration decodes to itself");
    fuzz::refusingOnlyWith<CocoaError>([&] {
        const std::string stored = AppConfig::redactedPersistenceData(encoded.dump());
        Json reread = Json::parse(stored);
        AppConfig::migrateRaw(reread);
        for (const std::string_view key : AppConfig::protectedCredentialCodingKeys()) {
            fuzz::require(!reread.contains(key), "stored settings hold no credential");
        }
    });
    return 0;
}
