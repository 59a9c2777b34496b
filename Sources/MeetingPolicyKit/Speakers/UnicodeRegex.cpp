#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"

#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

struct UnicodeRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString unicode(std::string_view text) { return icuString(text); }

std::string utf8(const icu::UnicodeString& text) { return utf8String(text); }

// ICU reads "$" and "\" in a replacement as group references and escapes.
icu::UnicodeString literalReplacement(std::string_view replacement) {
    std::string escaped;
    for (char character : replacement) {
        if (character == '$' || character == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(character);
    }
    return unicode(escaped);
}

}  // namespace

UnicodeRegex::UnicodeRegex(std::string_view pattern, Case caseMode) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const uint32_t flags = caseMode == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        throw std::logic_error("invalid regular expression: " + std::string(pattern));
    }
    compiled_ = std::make_unique<const Compiled>(Compiled{std::move(compiled)});
}

UnicodeRegex::~UnicodeRegex() = default;

bool UnicodeRegex::search(std::string_view text) const {
    return textAfterFirstMatch(text).has_value();
}

std::optional<std::string> UnicodeRegex::textAfterFirstMatch(std::string_view text) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(input.tempSubString(end));
}

std::string UnicodeRegex::replacingAll(std::string_view text, std::string_view replacement) const {
    return replacingAllWithTemplate(text, utf8(literalReplacement(replacement)));
}

std::string UnicodeRegex::replacingAllWithTemplate(std::string_view text, std::string_view replacementTemplate) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString result = matcher->replaceAll(unicode(replacementTemplate), status);
    return U_FAILURE(status) ? std::string(text) : utf8(result);
}

}  // namespace tandrel
