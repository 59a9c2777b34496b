#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text conventions shared by the speaker rules. Every text is UTF-8; equality is canonical
// equivalence (compare `canonical` forms), order is Unicode scalar order of the canonical forms,
// lower-casing is the locale-independent Unicode mapping and lengths count user-perceived
// characters (extended grapheme clusters).
namespace tandrel::SpeakerText {

// Without leading and trailing white space and line breaks (tab, LF to CR, NEL, Z categories).
std::string trimmed(std::string_view text);

// Without leading and trailing horizontal white space: tab and space separators, not line breaks.
std::string trimmedHorizontalWhitespace(std::string_view text);

// The locale-independent Unicode lower-case form.
std::string lowercased(std::string_view text);

// The canonical composition (NFC), so that canonically equivalent texts compare byte-equal.
std::string canonical(std::string_view text);

bool canonicallyEqual(std::string_view left, std::string_view right);

// Equality after case folding, without a locale.
bool equalIgnoringCase(std::string_view left, std::string_view right);

// Ascending Unicode scalar order of the canonical forms.
bool canonicallyLess(std::string_view left, std::string_view right);

// The number of user-perceived characters.
std::int64_t characterCount(std::string_view text);

// The pieces between runs of white space and line breaks; empty pieces are dropped.
std::vector<std::string> wordsSplitAtWhitespace(std::string_view text);

// The key of a speaker label: trimmed, lower-cased and in canonical form.
std::string labelKey(std::string_view label);

// `text` with every CR LF pair replaced by LF.
std::string withLineFeeds(std::string_view text);

// The pieces of `text` between line feeds; `keepEmpty` false drops the empty ones.
std::vector<std::string> splitAtLineFeeds(std::string_view text, bool keepEmpty);

std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

}  // namespace tandrel::SpeakerText
