#include "MeetingPolicyKit/Detection/DetectionText.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

icu::UnicodeString unicode(std::string_view text) { return icuString(text); }

std::string utf8(const icu::UnicodeString& text) { return utf8String(text); }

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string lowercasedText(std::string_view text) {
    if (isASCII(text)) {
        std::string result(text);
        std::transform(result.begin(), result.end(), result.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return result;
    }
    auto folded = unicode(text);
    folded.toLower(icu::Locale::getRoot());
    return utf8(folded);
}

bool canonicallyEqual(std::string_view lhs, std::string_view rhs) {
    if (lhs == rhs) {
        return true;
    }
    if (isASCII(lhs) && isASCII(rhs)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto left = nfc->normalize(unicode(lhs), status);
    const auto right = nfc->normalize(unicode(rhs), status);
    return U_SUCCESS(status) && left == right;
}

bool extendsBundleIdentifier(std::string_view identifier, std::string_view owner) {
    const auto prefix = lowercasedText(owner) + ".";
    return lowercasedText(identifier).starts_with(prefix);
}

}  // namespace tandrel
