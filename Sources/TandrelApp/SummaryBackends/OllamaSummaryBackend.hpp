#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

namespace tandrel {

// The summary backend "ollama": a local Ollama server through its own chat endpoint ("api/chat"), by default on this machine, port 11434.
class OllamaSummaryBackend final : public ConfiguredSummaryBackend {
public:
    explicit OllamaSummaryBackend(std::string backendID = "ollama") : ConfiguredSummaryBackend(std::move(backendID)) {}

    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;

private:
    Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;
};

}  // namespace tandrel
