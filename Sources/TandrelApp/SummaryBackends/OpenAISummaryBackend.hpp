#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

namespace tandrel {

// The summary backend "openai": the OpenAI API with the user's key: notes to the responses endpoint, chat and titles to chat completions.
class OpenAISummaryBackend final : public ConfiguredSummaryBackend {
public:
    explicit OpenAISummaryBackend(std::string backendID = "openai") : ConfiguredSummaryBackend(std::move(backendID)) {}

    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;

private:
    Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;
};

}  // namespace tandrel
