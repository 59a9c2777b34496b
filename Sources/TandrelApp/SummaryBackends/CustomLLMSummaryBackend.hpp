#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

namespace tandrel {

// The summary backend "custom_llm": an endpoint the user configures, speaking OpenAI chat completions or Anthropic Messages.
class CustomLLMSummaryBackend final : public ConfiguredSummaryBackend {
public:
    explicit CustomLLMSummaryBackend(std::string backendID = "custom_llm") : ConfiguredSummaryBackend(std::move(backendID)) {}

    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;

private:
    Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;
};

}  // namespace tandrel
