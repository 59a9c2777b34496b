#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A compiled ICU regular expression over UTF-8 text ("^" anchors at the start of the input,
// "$" at its end or before a final line terminator). Immutable once built, so one instance may
// be shared by any number of threads.
class UnicodeRegex {
public:
    enum class Case { sensitive, insensitive };

    // Throws std::logic_error when `pattern` is not a valid expression.
    UnicodeRegex(std::string_view pattern, Case caseMode);
    ~UnicodeRegex();
    UnicodeRegex(const UnicodeRegex&) = delete;
    UnicodeRegex& operator=(const UnicodeRegex&) = delete;

    // Whether the expression matches somewhere in `text`.
    bool search(std::string_view text) const;

    // The text after the first match, or nothing when there is none.
    std::optional<std::string> textAfterFirstMatch(std::string_view text) const;

    // `text` with every match replaced by `replacement` (taken literally).
    std::string replacingAll(std::string_view text, std::string_view replacement) const;
    // `text` with every match replaced by `replacementTemplate`, in which "$1" stands for the
    // first capture group (and "\\" escapes).
    std::string replacingAllWithTemplate(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Compiled;
    std::unique_ptr<const Compiled> compiled_;
};

}  // namespace tandrel
