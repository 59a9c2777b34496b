#pragma once

#include <string>
#include <vector>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// One selectable summary backend of meetings, in the fixed order of the "Meetings Backend" menu.
struct MeetingSummaryBackendOption {
    std::string backend;
    std::string label;
    bool operator==(const MeetingSummaryBackendOption&) const = default;

    static const std::vector<MeetingSummaryBackendOption>& all();
    // The static log token of the backend: its id for the eight backends (compared exactly),
    // "unknown" for anything else.
    StaticText diagnosticToken() const;
    // The entry of a stored "meeting_summary_backend"; ChatGPT for any other text.
    static const MeetingSummaryBackendOption& resolve(const std::string& backend);

    // Choosing a provider: another backend empties "meeting_cleanup_model"; the onboarding summary
    // choice follows ("local" for the built-in model, "chatgpt" for ChatGPT, absent otherwise).
    void applyProviderSelection(AppConfig& config) const;
};

}  // namespace tandrel
