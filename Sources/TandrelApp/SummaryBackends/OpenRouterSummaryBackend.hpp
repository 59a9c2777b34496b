#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

namespace tandrel {

// The summary backend "openrouter": OpenRouter's chat-completions endpoint with the user's key; its default model is a free one.
class OpenRouterSummaryBackend final : public ConfiguredSummaryBackend {
public:
    explicit OpenRouterSummaryBackend(std::string backendID = "openrouter") : ConfiguredSummaryBackend(std::move(backendID)) {}

    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;

private:
    Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;
};

}  // namespace tandrel
