#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// A named rule that picks the template and engines of a meeting that matches it; identified by `id`
// in lists. Plain value; any thread.
struct MeetingMode {
    std::string id;  // a new mode gets a new upper-case UUID text
    std::string name;
    bool isEnabled = true;
    std::string templateID = "auto";
    std::optional<std::string> transcriptionBackend;
    std::optional<std::string> transcriptionModel;
    std::optional<std::string> summaryBackend;
    std::vector<std::string> titleKeywords;
    std::vector<std::string> urlKeywords;
    std::vector<std::string> appBundleIDs;
    std::int64_t priority = 0;

    // A mode with every default and a fresh id.
    MeetingMode();

    bool operator==(const MeetingMode&) const = default;

    // Fails only when the value is not an object; every key that cannot be read keeps the default.
    static std::optional<MeetingMode> fromJSON(const Json& value);
    // Writes every key; the three engine overrides only when present.
    Json toJSON() const;
};

}  // namespace tandrel
