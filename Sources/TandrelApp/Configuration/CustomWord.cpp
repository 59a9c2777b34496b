#include "TandrelApp/Configuration/CustomWord.hpp"

#include <algorithm>

#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

std::optional<CustomWord> CustomWord::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    CustomWord entry;
    const auto idText = decodeJSONMember<std::string>(value, "id");
    const auto canonicalID = idText ? canonicalUUIDText(*idText) : std::nullopt;
    entry.id = canonicalID ? *canonicalID : newUUIDText();
    if (!assignJSONMember(entry.word, value, "word")) {
        return std::nullopt;
    }
    auto replacement = decodeOptionalJSONMember<std::string>(value, "replacement");
    auto threshold = decodeOptionalJSONMember<double>(value, "matching_threshold");
    if (!replacement.isReadable || !threshold.isReadable) {
        return std::nullopt;
    }
    entry.replacement = std::move(replacement.value);
    entry.matchingThreshold =
        std::clamp(threshold.value.value_or(defaultMatchingThreshold), minimumMatchingThreshold, maximumMatchingThreshold);
    return entry;
}

Json CustomWord::toJSON() const {
    Json object = {{"id", id}, {"word", word}, {"matching_threshold", matchingThreshold}};
    if (replacement) {
        object["replacement"] = *replacement;
    }
    return object;
}

}  // namespace tandrel
