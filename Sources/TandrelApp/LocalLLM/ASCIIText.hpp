#pragma once

#include <algorithm>
#include <cctype>
#include <string>

// ASCII-only text rules of the model catalogue and hub answers: repository names, file names and
// digests are ASCII, so no locale or Unicode mapping applies.
namespace tandrel::ascii {

inline std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Without leading and trailing ASCII white space.
inline std::string trimmed(const std::string& text) {
    constexpr const char* blank = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

}  // namespace tandrel::ascii
