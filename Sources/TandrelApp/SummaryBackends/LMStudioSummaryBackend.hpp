#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

namespace tandrel {

// The summary backend "lmstudio": a local LM Studio server through its chat-completions endpoint, by default on this machine, port 1234; the user picks the model.
class LMStudioSummaryBackend final : public ConfiguredSummaryBackend {
public:
    explicit LMStudioSummaryBackend(std::string backendID = "lmstudio") : ConfiguredSummaryBackend(std::move(backendID)) {}

    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;

private:
    Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;
};

}  // namespace tandrel
