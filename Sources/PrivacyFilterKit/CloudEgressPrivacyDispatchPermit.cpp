#include "PrivacyFilterKit/CloudEgressPrivacyDispatchPermit.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholderManifest.hpp"
#include "PrivacyFilterKit/PrivacyValueOccurrences.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using Code = CloudEgressPrivacyError::Code;

[[noreturn]] void fail(Code code) { throw CloudEgressPrivacyError(code); }

bool isBlank(std::string_view text) { return trimmedWhitespace(text).empty(); }

// Every key and string value of the document, depth first; true when an image is among them.
bool collectStrings(const nlohmann::json& value, std::vector<std::string>& strings) {
    static const std::set<std::string> kImageKeys{"image_url", "input_image", "image", "image_base64"};
    static const std::set<std::string> kImageTypes{"image", "image_url", "input_image"};
    bool image = false;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        image = asciiLowercased(text).find("data:image/") != std::string::npos;
        strings.push_back(text);
    } else if (value.is_array()) {
        for (const auto& element : value) {
            image = collectStrings(element, strings) || image;
        }
    } else if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            image = image || kImageKeys.contains(asciiLowercased(key));
            if (key == "type" && element.is_string() && kImageTypes.contains(asciiLowercased(element.get<std::string>()))) {
                image = true;
            }
            strings.push_back(key);
            image = collectStrings(element, strings) || image;
        }
    }
    return image;
}

bool anyContains(const std::vector<std::string>& strings, std::string_view needle) {
    return std::any_of(strings.begin(), strings.end(), [&](const std::string& s) { return s.find(needle) != std::string::npos; });
}

bool anyContainsValue(const std::vector<std::string>& strings, std::string_view value) {
    return std::any_of(strings.begin(), strings.end(),
                       [&](const std::string& s) { return PrivacyValueOccurrences::contains(s, value); });
}

}  // namespace

CloudEgressPrivacyDispatchPermit::CloudEgressPrivacyDispatchPermit(const CloudEgressPrivacyProjection& projection)
    : receipt(projection.projection.receipt),
      projectedFields(projection.projection.fields),
      sourceFields(projection.sourceFields),
      sensitiveSourceValues(projection.sensitiveSourceValues),
      placeholders(projection.projection.placeholderManifest.placeholders) {}

void CloudEgressPrivacyDispatchPermit::validate(const CloudEgressRequest& request) const {
    std::vector<std::string> ids;
    for (const auto& field : projectedFields) {
        ids.push_back(field.id);
    }
    if (receipt.receiptID.empty() || receipt.fieldIDs != ids || receipt.sessionNonce.size() != PrivacyPlaceholder::nonceLength ||
        std::any_of(placeholders.begin(), placeholders.end(), [&](const std::string& p) {
            const auto parsed = PrivacyPlaceholder::parse(p);
            return !parsed || parsed->nonce != receipt.sessionNonce;
        })) {
        fail(Code::invalidDispatchReceipt);
    }
    if (!request.body || request.body->empty()) {
        fail(Code::requestBodyMissing);
    }
    const auto document = nlohmann::json::parse(*request.body, nullptr, false);
    if (document.is_discarded()) {
        fail(Code::requestBodyInvalid);
    }
    std::vector<std::string> strings;
    if (collectStrings(document, strings)) {
        fail(Code::imageEgressForbidden);
    }
    for (const auto& field : projectedFields) {
        if (!isBlank(field.text) && !anyContains(strings, field.text)) {
            fail(Code::projectedFieldMissingFromBody);
        }
    }
    for (const auto& value : sensitiveSourceValues) {
        if (!isBlank(value) && anyContainsValue(strings, value)) {
            fail(Code::unfilteredFieldPresent);
        }
    }
    for (std::size_t i = 0; i < sourceFields.size() && i < projectedFields.size(); ++i) {
        const std::string& source = sourceFields[i].text;
        if (source != projectedFields[i].text && !isBlank(source) && anyContains(strings, source)) {
            fail(Code::unfilteredFieldPresent);
        }
    }

    const std::set<std::string> allowed(placeholders.begin(), placeholders.end());
    if (request.method != "POST") {
        fail(Code::requestContractViolated);
    }
    for (const auto& text : strings) {
        for (const auto range : PrivacyPlaceholder::shapedRanges(text)) {
            if (!allowed.contains(text.substr(range.start, range.end - range.start))) {
                fail(Code::requestContractViolated);
            }
        }
    }
    const auto leaks = [&](std::string_view text) {
        return PrivacyPlaceholderManifest::containsPlaceholderNamespace(text) ||
               std::any_of(sensitiveSourceValues.begin(), sensitiveSourceValues.end(),
                           [&](const std::string& value) { return !isBlank(value) && PrivacyValueOccurrences::contains(text, value); });
    };
    if (leaks(request.url)) {
        fail(Code::requestContractViolated);
    }
    for (const auto& [name, value] : request.headers) {
        if (leaks(name) || leaks(value)) {
            fail(Code::unexpectedRequestHeader);
        }
    }
}

}  // namespace tandrel
