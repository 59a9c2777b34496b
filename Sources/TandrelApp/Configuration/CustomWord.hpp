#pragma once

#include <optional>
#include <string>

#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// One entry of the custom-word dictionary that corrects dictated and transcribed text; identified by
// `id` in lists. Plain value; any thread.
struct CustomWord {
    static constexpr double defaultMatchingThreshold = 0.85;
    static constexpr double minimumMatchingThreshold = 0.7;
    static constexpr double maximumMatchingThreshold = 0.95;

    std::string id;  // canonical upper-case UUID text
    std::string word;
    std::optional<std::string> replacement;
    double matchingThreshold = defaultMatchingThreshold;

    bool operator==(const CustomWord&) const = default;

    // A missing or invalid "id" gets a new UUID; "word" is required; a "replacement" or
    // "matching_threshold" of the wrong type fails; the threshold is kept within 0.7...0.95.
    static std::optional<CustomWord> fromJSON(const Json& value);
    // Omits an absent replacement; writes the threshold as stored.
    Json toJSON() const;
};

}  // namespace tandrel
